#pragma once
// ScreenMode (QML "Fernhill" 1.0): places the e-paper plugin's own
// screen-mode item under itself, so that the region it covers is drawn in
// one of the plugin's named screen modes. Without the plugin it is inert.
// panelrelay's scene uses the same item.
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include "panel/epaper_binding.h"

class ScreenMode : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    explicit ScreenMode(QQuickItem *parent = nullptr);

    QString mode() const { return mode_; }
    void setMode(const QString &mode);
    // The plugin's item constructor was found.
    bool available() const;

    // How every screen-mode item of the process binds the plugin; set by the
    // program's start-up before the first item is made (without it the
    // plugin is looked for at its default path).
    static void useBinding(const epaper::BindingSettings &settings);

signals:
    void modeChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void applyMode();

    QPointer<QQuickItem> engineItem_;
    QString mode_ = QStringLiteral("UI");
};
