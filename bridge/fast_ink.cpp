/*
 * Copies fresh panel pixels onto a transparent overlay and paints that over the scene. showFast
 * puts a rectangle there and clearArea removes it; both ask for a repaint, which reaches paint
 * later. The newest item registers itself as the shared instance.
 */
#include "bridge/fast_ink.h"

#include <QMutexLocker>
#include <QPainter>

#include "bridge/panel_framebuffer.h"

FastInk *FastInk::instance_ = nullptr;

FastInk::FastInk(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    instance_ = this;
}

FastInk::~FastInk()
{
    // A newer item may have taken the place already; destroying an older one must not clear it.
    if (instance_ == this)
        instance_ = nullptr;
}

void FastInk::paint(QPainter *painter)
{
    if (!overlay_.isNull())
        painter->drawImage(0, 0, overlay_);
}

void FastInk::showFast(PanelFramebuffer &panel, const QRect &rect)
{
    const QSize itemSize(qRound(width()), qRound(height()));
    // A new or resized item starts with an empty overlay; earlier ink is dropped.
    if (overlay_.size() != itemSize) {
        overlay_ = QImage(itemSize, QImage::Format_ARGB32_Premultiplied);
        overlay_.fill(Qt::transparent);
    }
    if (!overlay_.isNull()) {
        QPainter painter(&overlay_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        QMutexLocker lock(&panel.framebufferMutex);
        painter.drawImage(rect.topLeft(), panel.framebufferImage, rect);
    }
    hasContent_ = true;
    update(rect);
}

void FastInk::clearArea(const QRect &rect)
{
    if (overlay_.isNull())
        return;
    QPainter painter(&overlay_);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(rect, Qt::transparent);
    painter.end();
    update(rect);
}
