#pragma once
// The "display" object in direct mode: refreshes the panel through the
// device's e-paper plugin. The plugin binding is not built yet, so it is
// never available and refreshes do nothing.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

class EinkDisplay : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString engineClass READ engineClass CONSTANT)
public:
    EinkDisplay() = default;

    void setWindow(QQuickWindow *window) { window_ = window; }
    bool available() const { return false; }
    QString engineClass() const { return {}; }

    Q_INVOKABLE bool refresh(qreal, qreal, qreal, qreal, const QString &) { return false; }
    Q_INVOKABLE bool refreshAll(const QString &) { return false; }
    Q_INVOKABLE bool ghost(int) { return false; }

private:
    QPointer<QQuickWindow> window_;
};
