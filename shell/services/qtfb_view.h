#pragma once
// The item that shows the hosted app's screen: the host's screen image drawn
// scaled into the item (the aspect ratio is not kept), white while there is
// none, and only the part the app changed is painted again.
#include <QPainter>
#include <QQuickPaintedItem>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <optional>

class QtfbView : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit QtfbView(QQuickItem *parent = nullptr);
    ~QtfbView() override;

    void paint(QPainter *painter) override;

    // The part of an item of itemSize to paint again when change (in screen
    // pixels) of a screen of screenSize changed: scaled, widened outwards to
    // whole pixels and grown by one on every side; nothing when the change
    // names no rectangle (the whole item then).
    static std::optional<QRect> dirtyArea(const QRect &change, const QSize &screenSize, const QSizeF &itemSize);

private:
    void screenChanged(const QRect &change);
};
