#pragma once
// The stock application's document store; not built yet, so it offers nothing.
#include <QObject>

class RmLibrary : public QObject {
    Q_OBJECT
public:
    RmLibrary() = default;
};
