#pragma once
// Wi-Fi networks through NetworkManager; not built yet, so it offers nothing.
#include <QObject>

class Wifi : public QObject {
    Q_OBJECT
public:
    Wifi() = default;
};
