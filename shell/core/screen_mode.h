#pragma once
// Item that sets the e-paper plugin's screen mode for its area. The plugin
// binding is not built yet, so the mode is only stored.
#include <QQuickItem>
#include <QString>

class ScreenMode : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    explicit ScreenMode(QQuickItem *parent = nullptr) : QQuickItem(parent) {}

    QString mode() const { return mode_; }
    void setMode(const QString &mode)
    {
        if (mode == mode_)
            return;
        mode_ = mode;
        emit modeChanged();
    }

signals:
    void modeChanged();

private:
    QString mode_ = QStringLiteral("UI");
};
