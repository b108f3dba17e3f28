#pragma once
// Pen or touch input read from an evdev device and delivered to the shell's
// window as mouse events. Device reading is not built yet: no device is
// opened and nothing is delivered.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

class PenInput : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    PenInput(const QString &mappingFile, const QString &deviceName)
        : mappingFile_(mappingFile), deviceName_(deviceName) {}

    void setWindow(QQuickWindow *window) { window_ = window; }
    bool available() const { return false; }

private:
    QString mappingFile_;
    QString deviceName_;
    QPointer<QQuickWindow> window_;
};
