#pragma once
// The "display" object in direct mode: asks the e-paper plugin's framebuffer
// to refresh a rectangle of the window in a named screen mode, after the
// scene graph has presented the frame, and switches its ghosting control.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include "panel/epaper_binding.h"

class EinkDisplay : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString engineClass READ engineClass CONSTANT)
public:
    // The binding to the plugin is made as the settings say, on first use.
    explicit EinkDisplay(epaper::BindingSettings settings) : settings_(std::move(settings)) {}

    void setWindow(QQuickWindow *window) { window_ = window; }

    // The framebuffer instance function, swapBuffers and the screen modes were found.
    bool available() const;
    // The framebuffer object's run-time type name; empty without one.
    QString engineClass() const;

    Q_INVOKABLE bool refresh(qreal x, qreal y, qreal width, qreal height, const QString &mode);
    Q_INVOKABLE bool refreshAll(const QString &mode);
    Q_INVOKABLE bool ghost(int mode);

private:
    // Resolved on the first use in the process, with that display's
    // settings, and kept for the life of the process.
    const epaper::Binding &binding() const;
    void swap(QRect rect, const QString &mode);

    const epaper::BindingSettings settings_;
    QPointer<QQuickWindow> window_;
};
