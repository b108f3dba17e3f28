/*
 * Composes the open page into a cached picture, view, and puts that picture on screen with the
 * drawing aids on top. A change of page content or mapping goes through redrawAll or recompose:
 * composeView rebuilds the touched part of the cache from paper, layers, running stroke and
 * selection, and update then asks Qt for a paint. paint copies the cache and draws guides, ruler,
 * lasso and selection outline over it. Page and item coordinates are tied together by baseScale,
 * zoom_ and pan, so pan has to be clamped after a change of zoom or item size and before the
 * redraw. The remaining setters store a value and signal only when it differs.
 */
#include "shell/notebooks/drawing_canvas.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/paper.h"

namespace {

const QColor kOutside(225, 225, 225);
// Rays of the symmetry guides; the mode is set unchecked from the interface,
// and a paint must stay cheap whatever it holds.
constexpr int kMostGuideRays = 64;
// From this zoom up the layers are drawn without smoothing, so single page pixels keep hard edges.
constexpr double kSmoothZoomBelow = 2.5;

// Stores value and tells when it differs: the "on change" setters.
template <typename T>
bool assign(T &field, const T &value)
{
    // Doubles are compared exactly, so going from a size of 4.0 to 4.0001 counts as a change and
    // signals.
    if (field == value)
        return false;
    field = value;
    return true;
}

}  // namespace

DrawingCanvas::DrawingCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setFillColor(kOutside);
    // Found by its name, so tests can fire it without waiting.
    autosaveTimer.setObjectName(QStringLiteral("autosave"));
    // findChild looks through children only, so the name needs a parent beside it. The timer is
    // also a member; that gives no double delete, because members are destroyed before the QObject
    // base and a destroyed child leaves its parent's list.
    autosaveTimer.setParent(this);
    // One start gives at most one save, and starting it again while it runs moves the save to five
    // seconds after the latest start.
    autosaveTimer.setSingleShot(true);
    autosaveTimer.setInterval(5000);
    connect(&autosaveTimer, &QTimer::timeout, this, &DrawingCanvas::autosave);
    holdTimer.setObjectName(QStringLiteral("hold"));
    holdTimer.setParent(this);
    holdTimer.setSingleShot(true);
    holdTimer.setInterval(650);
    // The true tells snapStroke that the call came from the timer.
    connect(&holdTimer, &QTimer::timeout, this, [this] { snapStroke(true); });
    replayTimer.setObjectName(QStringLiteral("replay"));
    replayTimer.setParent(this);
    // Not single shot: once started it ticks every 150 ms until it is stopped.
    replayTimer.setInterval(150);
    connect(&replayTimer, &QTimer::timeout, this, &DrawingCanvas::replayTick);
}

void DrawingCanvas::setTool(const QString &value)
{
    if (assign(tool_, value))
        emit toolChanged();
}

void DrawingCanvas::setBrush(const QString &value)
{
    if (assign(brush_, value))
        emit toolChanged();
}

void DrawingCanvas::setColor(const QColor &value)
{
    if (assign(color_, value))
        emit toolChanged();
}

void DrawingCanvas::setSize(double value)
{
    if (assign(size_, value))
        emit toolChanged();
}

void DrawingCanvas::setInkOpacity(double value)
{
    if (assign(inkOpacity_, value))
        emit toolChanged();
}

// Makes no comparison, so a repeated value signals and redraws too. The guides are not part of the
// cached view; they appear through the paint that redrawAll schedules.
void DrawingCanvas::setSymmetry(int value)
{
    symmetry_ = value;
    emit aidsChanged();
    redrawAll();
}

void DrawingCanvas::setPaper(const QString &value)
{
    // The paper belongs to the page and not to the pen, so a real change also marks the page
    // dirty. Leaving early on an equal value keeps an unchanged page from being marked.
    if (!assign(current.paper, value))
        return;
    markDirty();
    emit pageChanged();
    redrawAll();
    emit needsCleanRefresh();
}

void DrawingCanvas::setEraseStrokes(bool on)
{
    if (assign(eraseStrokes_, on))
        emit penChanged();
}

void DrawingCanvas::setScratchErase(bool on)
{
    if (assign(scratchErase_, on))
        emit penChanged();
}

void DrawingCanvas::setTouchGestures(bool on)
{
    if (assign(touchGestures_, on))
        emit penChanged();
}

void DrawingCanvas::setSteady(int value)
{
    if (assign(steady_, value))
        emit penChanged();
}

void DrawingCanvas::setPressureCurve(int value)
{
    if (assign(pressureCurve_, value))
        emit penChanged();
}

void DrawingCanvas::setTiltShade(bool on)
{
    if (assign(tiltShade_, on))
        emit penChanged();
}

// Gives the item pixels per page pixel at which the whole page fits. A 2000 by 3000 page in a 1000
// by 1200 item gives min(0.5, 0.4) = 0.4. With no page or no item width it returns 1, which also
// avoids dividing by a zero page size.
double DrawingCanvas::baseScale() const
{
    if (current.size.width() <= 0 || current.size.height() <= 0 || width() <= 0)
        return 1;
    return std::min(width() / current.size.width(), height() / current.size.height());
}

QTransform DrawingCanvas::viewTransform() const
{
    const double s = baseScale() * zoom_;
    // Points are scaled first and then moved, so pan is in item pixels and zoom does not multiply
    // it. With s = 2 and pan (10, 0), page point (100, 50) lands on (210, 100); toPage undoes
    // these two steps in reverse.
    return QTransform::fromTranslate(pan.x(), pan.y()).scale(s, s);
}

QPointF DrawingCanvas::toPage(QPointF itemPoint) const
{
    const double s = baseScale() * zoom_;
    return (itemPoint - pan) / s;
}

QRect DrawingCanvas::itemBounds() const
{
    // A QRect made from two corners includes both of them, hence the minus one: a width of 100.7
    // gives columns 0 to 99. A zero width gives an empty rectangle.
    return QRect(QPoint(0, 0), QPoint(int(std::floor(width())) - 1, int(std::floor(height())) - 1));
}

QRect DrawingCanvas::toItemRect(const QRectF &pageRect) const
{
    // toAlignedRect rounds outwards, and the two extra pixels cover the spill of smoothed scaling,
    // so no stale rim stays around a changed area. The result is empty when the area lies outside
    // the item.
    return viewTransform().mapRect(pageRect).toAlignedRect().adjusted(-2, -2, 2, 2) & itemBounds();
}

void DrawingCanvas::clampPan()
{
    const double s = baseScale() * zoom_;
    // A page smaller than the item is centred; a larger one never shows grey
    // beside it.
    auto place = [s](double &offset, double pageExtent, double itemExtent) {
        const double extent = pageExtent * s;
        // With an item extent of 1000, a page extent of 800 gets offset 100, while 1500 keeps its
        // offset within -500 to 0. Taking the equal case here means std::clamp is reached only
        // with a lower bound below zero, as it needs its bounds in order.
        if (extent <= itemExtent)
            offset = (itemExtent - extent) / 2;
        else
            offset = std::clamp(offset, itemExtent - extent, 0.0);
    };
    double x = pan.x();
    double y = pan.y();
    place(x, current.size.width(), width());
    place(y, current.size.height(), height());
    pan = QPointF(x, y);
}

void DrawingCanvas::zoomTo(double z)
{
    // std::clamp would let a NaN through, and from zoom_ it would spread to pan and every mapping.
    if (!std::isfinite(z))
        return;
    const QPointF centre(width() / 2, height() / 2);
    // Must be read before zoom_ changes, since toPage uses the old zoom. In an item 1000 wide with
    // base scale 0.5 and pan 0, the centre 500 is page x 1000; at zoom 2 the new pan is 500 - 1000
    // * 1 = -500, which keeps that point in the middle.
    const QPointF anchor = toPage(centre);
    zoom_ = std::clamp(z, 1.0, 6.0);
    pan = centre - anchor * (baseScale() * zoom_);
    clampPan();
    emit viewChanged();
    redrawAll();
    emit needsCleanRefresh();
}

void DrawingCanvas::fit()
{
    // At zoom 1 neither side of the page exceeds the item, so clampPan centres it and the earlier
    // pan is dropped.
    zoomTo(1);
}

void DrawingCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move of the item leaves the mapping as it was. A new size changes baseScale, and with
    // it the range pan may take.
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width())
        || !qFuzzyCompare(newGeometry.height(), oldGeometry.height())) {
        clampPan();
        redrawAll();
    }
}

// Redraws one rectangle of view, given in item pixels, from the bottom up. What lies outside the
// rectangle keeps its old content, so callers must pass all that changed.
void DrawingCanvas::composeView(const QRect &itemRect)
{
    const QSize itemSize(static_cast<int>(width()), static_cast<int>(height()));
    if (itemSize.width() <= 0 || itemSize.height() <= 0)
        return;
    // A new picture starts grey and only itemRect is filled below, so a size change needs a full
    // redraw, as geometryChange asks for.
    if (view.size() != itemSize) {
        view = QImage(itemSize, QImage::Format_RGB32);
        view.fill(kOutside);
    }
    const QRect r = itemRect & view.rect();
    if (r.isEmpty())
        return;
    QPainter painter(&view);
    painter.setClipRect(r);
    painter.fillRect(r, kOutside);
    if (!hasPage())
        return;

    const QTransform t = viewTransform();
    const double s = baseScale() * zoom_;
    const QRectF pageOnItem = t.mapRect(QRectF(QPointF(0, 0), QSizeF(current.size)));
    painter.fillRect(pageOnItem, Qt::white);
    notebook::drawPaper(painter, pageOnItem, current.paper, s);

    // Set only after the paper, which is drawn in item pixels from pageOnItem and s. From here on,
    // coordinates are page pixels.
    painter.setTransform(t);
    // The part of the page behind r, widened so that smoothing finds its neighbouring pixels at
    // the rim, and cut to the page. It serves as both source and target, so each layer pixel lands
    // at its own page position.
    const QRect d = t.inverted().mapRect(QRectF(r)).toAlignedRect().adjusted(-2, -2, 2, 2)
                    & QRect(QPoint(0, 0), current.size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < kSmoothZoomBelow);
    for (int i = 0; i < current.layers.size(); ++i) {
        const notebook::PageLayer &pageLayer = current.layers.at(i);
        if (!pageLayer.visible)
            continue;
        // During a replay only the pictures are swapped; visibility and opacity still come from
        // the page's layers. A layer with no replay picture yet gives a null image and is skipped.
        const QImage &source = replaying_ ? (i < replayLayers.size() ? replayLayers.at(i) : QImage()) : pageLayer.image;
        if (!source.isNull()) {
            painter.setOpacity(pageLayer.opacity);
            painter.drawImage(d, source, d);
        }
        // A stroke in progress lies on its layer, under the layers above.
        if (i == layer && penDown && notebook::usesStrokeBuffer(stroke.brush) && !strokeBuffer.isNull()) {
            // Both opacities apply: a stroke of 0.4 on a layer of 0.5 shows at 0.2.
            painter.setOpacity(pageLayer.opacity * stroke.opacity);
            painter.setCompositionMode(notebook::brushComposition(stroke.brush));
            painter.drawImage(d, strokeBuffer, d);
            // Without this, the selection and the layers above would be painted in the brush's
            // mode.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (i == layer && selection.active && !selection.image.isNull()) {
            painter.save();
            painter.setOpacity(pageLayer.opacity);
            // In a QTransform product the left side acts first: the selection is placed on the
            // page, then the page is mapped to the item.
            painter.setTransform(selection.transform * t);
            // A floating picture starts at the origin and its transform alone places it; one that
            // is not floating starts at the corner of its source rectangle.
            painter.drawImage(selection.floating ? QPoint(0, 0) : selection.sourceRect.topLeft(), selection.image);
            painter.restore();
        }
    }
}

void DrawingCanvas::redrawAll()
{
    composeView(itemBounds());
    update();
}

// The cheap path for small changes: composes and repaints only the item pixels behind a page
// rectangle.
void DrawingCanvas::recompose(const QRectF &pageRect)
{
    const QRect r = toItemRect(pageRect);
    composeView(r);
    update(r);
}

void DrawingCanvas::paint(QPainter *painter)
{
    if (!view.isNull())
        painter->drawImage(0, 0, view);
    drawOverlay(*painter);
}

// Points are mapped first and drawn with no transform on the painter, so line widths and grips
// stay the same size on screen at any zoom.
void DrawingCanvas::drawOverlay(QPainter &painter) const
{
    if (!hasPage())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform t = viewTransform();
    const QRectF r = t.mapRect(QRectF(QPointF(0, 0), QSizeF(current.size)));
    if (symmetry_ != 0)
        drawSymmetryGuides(painter, t, r);
    if (perspective_ != 0)
        drawPerspectiveGuides(painter, t, r);
    if (ruler_)
        drawRuler(painter, t);
    if (lassoing && lassoPoints.size() >= 2) {
        painter.setPen(QPen(Qt::black, 2, Qt::DashLine));
        painter.drawPolyline(t.map(lassoPoints));
    }
    if (selection.active)
        drawSelectionOutline(painter, t);
    painter.restore();
}

void DrawingCanvas::drawSymmetryGuides(QPainter &painter, const QTransform &t, const QRectF &r) const
{
    painter.setPen(QPen(QColor(0, 0, 255), 2, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    const QPointF c = t.map(QPointF(current.size.width() / 2.0, current.size.height() / 2.0));
    if (symmetry_ == 1 || symmetry_ == 3)
        painter.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
    if (symmetry_ == 2 || symmetry_ == 3)
        painter.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
    if (symmetry_ > 3 && symmetry_ <= kMostGuideRays) {
        const double length = std::hypot(r.width(), r.height());
        for (int i = 0; i < symmetry_; ++i) {
            // The quarter turn taken off makes the first ray point straight up. With 6 rays the
            // next ones follow at steps of 60 degrees, clockwise because y grows downwards.
            const double angle = 2 * std::numbers::pi * i / symmetry_ - std::numbers::pi / 2;
            painter.drawLine(c, c + QPointF(std::cos(angle), std::sin(angle)) * length);
        }
    }
}

void DrawingCanvas::drawPerspectiveGuides(QPainter &painter, const QTransform &t, const QRectF &r) const
{
    painter.save();
    // The lines run far past the page. The save and restore around this method keep the clip from
    // cutting the ruler and selection outline drawn afterwards.
    painter.setClipRect(r);
    const double length = 2 * std::hypot(r.width(), r.height());
    painter.setPen(QPen(QColor(0, 0, 255), 2));
    const QPointF p1 = t.map(vanishing1);
    // With one vanishing point, a helper point 10 page pixels to its right gives the horizon a
    // level direction.
    const QPointF p2 = t.map(perspective_ >= 2 ? vanishing2 : vanishing1 + QPointF(10, 0));
    const double apart = std::hypot(p2.x() - p1.x(), p2.y() - p1.y());
    // Two points in the same place define no direction, and dividing by their distance would fail,
    // so the horizon is left out.
    if (apart > 0.1) {
        const QPointF u = (p2 - p1) / apart;
        painter.drawLine(p1 - length * u, p1 + length * u);
    }
    painter.setPen(QPen(QColor(70, 90, 255), 1, Qt::DashLine));
    notebook::drawVanishingHandle(t, painter, length, vanishing1);
    if (perspective_ >= 2)
        notebook::drawVanishingHandle(t, painter, length, vanishing2);
    painter.restore();
}

void DrawingCanvas::drawRuler(QPainter &painter, const QTransform &t) const
{
    const double length = current.size.width() * 0.9;
    const QPointF u(std::cos(rulerAngle), std::sin(rulerAngle));
    const QPointF across(-std::sin(rulerAngle), std::cos(rulerAngle));
    const QPointF h = u * length / 2;
    const QPointF n = across * 45;
    const QPointF m = rulerCentre;
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(255, 255, 255, 120));
    painter.drawPolygon(t.map(QPolygonF({m - h - n, m + h - n, m + h + n, m - h + n})));
    // Ticks stand 30 page pixels apart, counted from the middle. A page 2000 wide has a ruler of
    // 1800, so k = 900 / 30 = 30 and each edge gets 61 ticks.
    const int k = int((length / 2) / 30);
    for (int i = -k; i <= k; ++i) {
        // The remainder of a negative multiple of 5 is zero as well, so the long ticks are
        // symmetric about the middle.
        const double tick = i % 5 == 0 ? 26 : 12;
        const QPointF at = m + 30.0 * i * u;
        painter.drawLine(t.map(at - n), t.map(at - n + tick * across));
        painter.drawLine(t.map(at + n), t.map(at + n - tick * across));
    }
    painter.setBrush(Qt::black);
    // Only the centre is mapped, so the end marks keep a radius of 10 item pixels while the ruler
    // itself grows with the zoom.
    for (double side : {-1.0, 1.0})
        painter.drawEllipse(t.map(m + side * (length / 2 - 30) * u), 10, 10);
    painter.setBrush(Qt::NoBrush);
}

void DrawingCanvas::drawSelectionOutline(QPainter &painter, const QTransform &t) const
{
    const QPolygonF q = t.map(selectionPolygon());
    painter.setPen(QPen(QColor(0, 0, 255), 3, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(q);
    // The handles below index the corners, so an outline without exactly four of them is drawn
    // bare.
    if (q.size() != 4)
        return;
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(q[2] - QPointF(18, 18), QSizeF(36, 36)));
    const QPointF g = rotationGrip(q, t.map(selectionCentre()));
    const QPointF mid = (q[0] + q[1]) / 2;
    painter.drawLine(mid, g);
    painter.drawEllipse(g, 18, 18);
    painter.setBrush(Qt::NoBrush);
}

// Goes from the centre through the middle of the first edge and 60 pixels on. An edge middle of
// (100, 50) with centre (100, 150) gives (100, -10). A selection with no height has no such
// direction and gets its grip straight above. The outline must hold at least two points.
QPointF DrawingCanvas::rotationGrip(const QPolygonF &viewOutline, QPointF viewCentre)
{
    const QPointF m = (viewOutline[0] + viewOutline[1]) / 2;
    const QPointF v = m - viewCentre;
    const double length = std::hypot(v.x(), v.y());
    return length == 0 ? m + QPointF(0, -60) : m + 60 * v / length;
}
