#pragma once
// Region, clock format and time zone, kept in the shell's settings file.
#include <QObject>
#include <QString>

class Region : public QObject {
    Q_OBJECT
public:
    explicit Region(const QString &settingsPath) : settingsPath_(settingsPath) {}
    QString settingsPath() const { return settingsPath_; }

private:
    QString settingsPath_;
};
