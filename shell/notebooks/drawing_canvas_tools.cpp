// What shapes a stroke on the drawing item: the shape tool, hold-to-snap and
// snap-on-lift, the ruler and the perspective aid; and the fill and colour
// picking taps.
#include <QDateTime>
#include <QPainterPath>

#include <cmath>

#include "shell/core/display/client_bridge.h"
#include "shell/notebooks/brushes.h"
#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/flood_fill.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/shape_builder.h"
#include "shell/notebooks/shape_recognition.h"
#include "shell/notebooks/symmetry.h"

using namespace notebook;

namespace {

// Brush name that turns off both filling and snapping: a shape drawn with it is committed as an
// outline, and a freehand stroke is left as drawn.
const QString kEraser = QStringLiteral("eraser");
constexpr float kShapePressure = 0.75f;
// Compared with width plus height of the shape's box, so a flat line can pass: 20 x 0 gives 20 and
// is kept, 5 x 5 gives 10 and is dropped.
constexpr double kSmallestShape = 12;
// Page units the pen must travel from its first point before a direction is chosen; a shorter move
// says too little about where the stroke is heading.
constexpr double kPerspectiveLockAfter = 24;
constexpr int kFillTolerance = 48;
constexpr int kMaskThreshold = 60;

QList<InkPoint> inkPoints(const QList<QPointF> &points, float pressure)
{
    QList<InkPoint> ink;
    ink.reserve(points.size());
    for (QPointF p : points)
        ink.append({float(p.x()), float(p.y()), pressure});
    return ink;
}

// Rounds to the nearest pixel, which can land just off the page: x = 299.6 on a page 300 wide
// gives 300. Callers therefore test the rounded seed, not the original point.
QPoint seedOf(QPointF p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// The op number keeps names apart when two assets are made within the same millisecond.
QString assetName(const char *prefix, qint32 n)
{
    return QStringLiteral("%1-%2-%3.png").arg(QLatin1String(prefix)).arg(QDateTime::currentMSecsSinceEpoch()).arg(n);
}

}  // namespace

void DrawingCanvas::setShapes(bool on)
{
    if (shapes_ != on) {
        shapes_ = on;
        emit aidsChanged();
    }
}

void DrawingCanvas::setShapeKind(const QString &kind)
{
    if (shapeKind_ != kind) {
        shapeKind_ = kind;
        emit toolChanged();
    }
}

void DrawingCanvas::setShapeFill(bool on)
{
    if (shapeFill_ != on) {
        shapeFill_ = on;
        emit toolChanged();
    }
}

void DrawingCanvas::setPerspectiveSnap(bool on)
{
    if (perspectiveSnap_ != on) {
        perspectiveSnap_ = on;
        emit aidsChanged();
    }
}

// A centre of (0, 0) counts as not placed yet, so the first switch-on puts the ruler level in the
// middle of the page. Switching it off and on later keeps its position and angle.
void DrawingCanvas::setRuler(bool on)
{
    ruler_ = on;
    if (on && rulerCentre == QPointF(0, 0)) {
        rulerCentre = QPointF(current.size.width() / 2.0, current.size.height() / 2.0);
        rulerAngle = 0;
    }
    emit aidsChanged();
    update();
}

// Out-of-range modes are clamped: -3 gives 0 and 5 gives 2. Calling it with a mode above 0 also
// puts that mode's vanishing points back to their starting places, so points the user has dragged
// are lost even if the mode is unchanged.
void DrawingCanvas::setPerspective(int mode)
{
    const double w = current.size.width();
    const double h = current.size.height();
    if (mode <= 0) {
        perspective_ = 0;
    } else if (mode == 1) {
        perspective_ = 1;
        vanishing1 = QPointF(w * 0.5, h * 0.38);
    } else {
        perspective_ = 2;
        vanishing1 = QPointF(w * 0.06, h * 0.38);
        vanishing2 = QPointF(w * 0.94, h * 0.38);
        if (zoom_ < 1.01)
            emit message(tr("Drag the blue dots to move the vanishing points"));
    }
    emit aidsChanged();
    update();
}

// Tries to bind the stroke to a ruler edge. The length, 0.9 of the page width, must match the one
// fingerPress uses, or the ruler would catch strokes and fingers over different stretches. The
// scale passed is page units per item pixel, and the brush width is taken at full pressure.
void DrawingCanvas::captureRuler(QPointF p)
{
    const Ruler shown{rulerCentre, rulerAngle, current.size.width() * 0.9};
    const auto edge = rulerCapture(shown, p, 1 / (baseScale() * zoom_), brushWidth(stroke.brush, stroke.size, 1.0f));
    if (edge) {
        rulerLock = 1;
        rulerLockLine = *edge;
    }
}

QPointF DrawingCanvas::projectToRuler(QPointF p) const
{
    // rulerLock is 0 for a free stroke, 1 when held by the ruler and 2 when held by the
    // perspective aid. Both locks share rulerLockLine, so one projection serves them.
    return rulerLock == 0 ? p : projectOnLine(p, rulerLockLine);
}

// Needs a stroke with at least one point. Until p is more than 24 away nothing happens; then the
// direction is fixed from the first point, the points gathered so far are moved onto that line,
// and the stroke is repainted so its free beginning doesn't stay visible.
void DrawingCanvas::lockPerspective(QPointF p)
{
    const InkPoint &first = stroke.points.constFirst();
    const QPointF f(first.x, first.y);
    if (std::hypot(p.x() - f.x(), p.y() - f.y()) <= kPerspectiveLockAfter)
        return;
    rulerLock = 2;
    rulerLockLine = LineLock{f, perspectiveDirection(f, p, perspective_, vanishing1, vanishing2)};
    for (InkPoint &point : stroke.points) {
        const QPointF q = projectToRuler(QPointF(point.x, point.y));
        point.x = float(q.x());
        point.y = float(q.y());
    }
    repaintStrokeFromStart();
}

// Takes the unfinished stroke off the screen's sources: buffered brushes are cleared from the
// buffer, others were painted straight into the layer, which goes back to layerBefore. layerBefore
// itself is kept, so this can run again on every move of a drag.
void DrawingCanvas::removeStrokePreview()
{
    if (usesStrokeBuffer(stroke.brush))
        strokeBuffer.fill(Qt::transparent);
    else if (validLayer(layer))
        current.layers[layer].image = layerBefore.copy();
}

void DrawingCanvas::repaintStrokeFromStart()
{
    // Taken before strokeRect is reset: the new drawing may be smaller than the old one, and the
    // area it no longer covers has to be composed and updated too.
    const QRect old = toItemRect(strokeRect);
    removeStrokePreview();
    strokeRect = QRect();
    paintStrokeFrom(0);
    composeView(old);
    update(old);
}

void DrawingCanvas::pressShape(QPointF p)
{
    beginStroke(p, false);
    // beginStroke can decline to start, and then no drag may begin.
    if (!penDown)
        return;
    // A pen resting during a shape drag must not trigger hold-to-snap.
    holdTimer.stop();
    shapeDragging = true;
    shapeStart = shapeEnd = p;
    if (ClientBridge::instance)
        ClientBridge::instance->setInking(false);
}

void DrawingCanvas::updateShapeDrag(QPointF p)
{
    shapeEnd = p;
    // The figure is rebuilt from the two corners on each move and replaces the stroke's points, so
    // nothing of the previous size remains.
    stroke.points = inkPoints(buildShape(shapeKind_, shapeStart, p).points, kShapePressure);
    repaintStrokeFromStart();
}

// Returns false when the outline in stroke.points should be committed as an ordinary stroke, and
// true when the drag is fully dealt with here: dropped as too small, or turned into a fill op.
bool DrawingCanvas::finishShape()
{
    shapeDragging = false;
    const QRect old = toItemRect(strokeRect);
    bool fill = false;
    ShapeOutline shape;
    if (stroke.points.size() > 1) {
        shape = buildShape(shapeKind_, shapeStart, shapeEnd);
        const QRectF box = QPolygonF(shape.points).boundingRect();
        if (box.width() + box.height() >= kSmallestShape) {
            if (!shapeFill_ || !shape.closed || stroke.brush == kEraser)
                return false;  // committed as a stroke
            fill = true;
        }
    }
    // The preview has to go before the fill is added, because appendOpWithUndo copies the layer as
    // its undo state and would otherwise save the preview with it.
    removeStrokePreview();
    layerBefore = QImage();
    penDown = false;
    if (ClientBridge::instance)
        ClientBridge::instance->setInking(false);
    composeView(old);
    update(old);
    if (!fill || !validLayer(layer))
        return true;

    const double f = brushWidth(stroke.brush, stroke.size, kShapePressure);
    const QPainterPath outline = [&] {
        QPainterPath path;
        path.addPolygon(QPolygonF(shape.points));
        path.closeSubpath();
        return path;
    }();
    const QRect pageRect(QPoint(0, 0), current.size);
    if ((outline.boundingRect().adjusted(-f, -f, f, f).toAlignedRect() & pageRect).isEmpty())
        return true;
    const QList<QTransform> copies = symmetryTransforms(quint32(symmetry_), QRectF(pageRect).center());
    QRectF reach;
    // Collects the bounds of all symmetry copies, widened by the brush width, so that one mask can
    // hold them all.
    for (const QTransform &copy : copies)
        reach |= copy.map(outline).boundingRect().adjusted(-f, -f, f, f);
    const QRect m = reach.toAlignedRect() & pageRect;
    if (m.isEmpty())
        return true;

    QImage mask(m.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-m.topLeft());
        painter.setPen(QPen(Qt::black, f, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::black);
        // All copies go into the same mask, so where they overlap the colour is laid down once, at
        // a single opacity.
        for (const QTransform &copy : copies)
            painter.drawPath(copy.map(outline));
    }
    // Turns the antialiased coverage into a hard edge: 61 becomes 255 and 60 becomes 0.
    for (int y = 0; y < mask.height(); ++y) {
        uchar *row = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            row[x] = row[x] > kMaskThreshold ? 255 : 0;
    }
    PageOp op;
    op.kind = PageOp::Fill;
    op.n = current.seq++;
    op.colour = color_;
    op.opacity = float(inkOpacity_);
    op.offset = m.topLeft();
    op.image = mask;
    op.asset = assetName("shape", op.n);
    appendOpWithUndo(std::move(op), m);
    return true;
}

// Needs a valid layer, which both callers check. The pixels under the op are copied before it is
// drawn, for undo, and the op is copied into the undo step before it is moved into the layer's
// list; neither order can be swapped.
void DrawingCanvas::appendOpWithUndo(PageOp op, const QRect &rect)
{
    QImage &raster = current.layers[layer].image;
    UndoStep step;
    step.layer = layer;
    step.rect = rect & raster.rect();
    step.before = raster.copy(step.rect);
    drawOp(raster, op);
    step.op = op;
    current.layers[layer].ops.append(std::move(op));
    pushUndoStep(std::move(step));
    recompose(rect);
}

// Replaces a freehand stroke by the figure it resembles. Strokes of three points or fewer, eraser
// strokes and strokes held by the ruler or perspective are left alone, as is one that has already
// snapped.
void DrawingCanvas::snapStroke(bool fromTimer)
{
    if (!penDown || snapped || stroke.brush == kEraser || stroke.points.size() <= 3 || rulerLock != 0)
        return;
    QString kind;
    QList<InkPoint> points;
    recogniseShape(stroke.points, &kind, points);
    if (points.isEmpty())
        return;
    stroke.points = points;
    repaintStrokeFromStart();
    // Set only while the pen is still down, so that the rest of the movement doesn't add to the
    // finished figure. On lift there is no more movement to ignore.
    if (fromTimer)
        snapped = true;
    emit shapeSnapped(kind);
}

// The region is found on the rendered page, so ink on other visible layers bounds it too, but the
// fill goes to the current layer only.
void DrawingCanvas::fillAt(QPointF p)
{
    const QPoint seed = seedOf(p);
    if (!QRect(QPoint(0, 0), current.size).contains(seed) || !validLayer(layer))
        return;
    QRect r;
    const QImage mask = floodFill(renderPage(current, false, current.size), seed, kFillTolerance, &r);
    if (r.isEmpty())
        return;
    PageOp op;
    op.kind = PageOp::Fill;
    op.n = current.seq++;
    op.colour = color_;
    op.opacity = float(inkOpacity_);
    op.offset = r.topLeft();
    op.image = mask;
    op.asset = assetName("fill", op.n);
    appendOpWithUndo(std::move(op), r);
}

// Reads the rendered page, not the current layer, and only reports the colour; the drawing colour
// is not changed here.
void DrawingCanvas::pickColour(QPointF p)
{
    const QPoint seed = seedOf(p);
    if (!QRect(QPoint(0, 0), current.size).contains(seed))
        return;
    emit colourPicked(renderPage(current, false, current.size).pixelColor(seed));
}
