#pragma once
// The terminal; not built yet, so it offers nothing.
#include <QObject>

class Terminal : public QObject {
    Q_OBJECT
public:
    Terminal() = default;
};
