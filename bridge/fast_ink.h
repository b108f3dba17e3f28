#pragma once
// The overlay on which fast ink is shown at once, before the scene redraws.
// The most recently created FastInk receives the fast updates.
#include <QImage>
#include <QQuickPaintedItem>

struct PanelFramebuffer;

class FastInk : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit FastInk(QQuickItem *parent = nullptr);
    ~FastInk() override;

    static FastInk *instance() { return instance_; }

    void paint(QPainter *painter) override;

    // Copies rect (panel pixels) of the panel onto the overlay, replacing
    // what the overlay held there.
    void showFast(PanelFramebuffer &panel, const QRect &rect);
    // Makes rect of the overlay transparent again, so the scene's clean
    // picture shows through.
    void clearArea(const QRect &rect);

    const QImage &overlay() const { return overlay_; }
    bool hasContent() const { return hasContent_; }

private:
    static FastInk *instance_;
    QImage overlay_;
    bool hasContent_ = false;
};
