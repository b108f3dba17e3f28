// The pen on the drawing item: which press starts what, the life of a stroke
// from its first sample to its op and undo step, fast ink for the panel, the
// eraser, whole-stroke erasing and scratch-out, and a page's handwriting.
#include <QMouseEvent>

#include <cmath>

#include "shell/core/display/client_bridge.h"
#include "shell/core/input/pen_input.h"
#include "shell/notebooks/brushes.h"
#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/page_strokes.h"
#include "shell/notebooks/stroke_input.h"
#include "shell/notebooks/symmetry.h"

using namespace notebook;

namespace {

// Strokes are told apart by this name: an eraser stroke has full opacity, skips smoothing and
// perspective snapping, and is not sent as fast ink.
const QString kEraser = QStringLiteral("eraser");
// In page units, measured from the last point kept.
constexpr double kDropCloserThan = 0.8;
// Each repeat closes a share of the remaining gap. At the strongest setting the release sample and
// these twelve leave 0.84^13, about a tenth of it.
constexpr int kSteadyTail = 12;
// In page units. Jitter within this distance of the anchor does not restart the hold timer.
constexpr double kHoldStill = 6;

// The share of the gap to the pen that one sample closes; smaller means smoother and further
// behind. Values other than 1 and 2 get 0.16, including 0, so callers test for steady_ > 0 first.
double steadyFactor(int steady)
{
    return steady == 1 ? 0.5 : (steady == 2 ? 0.3 : 0.16);
}

// How far a stroke's ink reaches beyond its points, calligraphy's nib being
// wider than its nominal width.
double inkWidth(const PageOp &op)
{
    // Taken at pressure 1, whatever pressures the points of the stroke have.
    const double w = brushWidth(op.brush, op.size, 1.0f);
    return op.brush == QLatin1String("calligraphy") ? w * 2.4 : w;
}

}  // namespace

// Decides which device owns the sequence, then hands the press to one handler. An ignored press is
// offered by Qt Quick to the items beneath, and this item does not get the rest of its sequence.
void DrawingCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!hasPage() || replaying_) {
        event->ignore();
        return;
    }
    const QPointF p = toPage(event->position());
    // A mouse event does not tell a finger from the pen here; the flag comes from PenInput, which
    // must hold the state of the event being handled.
    const bool finger = PenInput::isTouchEvent;
    // A hand that lands while the pen is busy is ignored.
    if (finger && (!touchGestures_ || (!touching && (penDown || lassoing || shapeDragging)))) {
        event->ignore();
        return;
    }
    // The pen takes over from fingers. Their sequence has to end before touching is overwritten
    // below, while the canvas still counts as touched.
    if (!finger && touching)
        endFingerSequence();
    // Remembered until the next press, so that moves and releases from the other device can be
    // refused.
    touching = finger;
    event->accept();
    if (finger) {
        fingerPress(event->position(), p);
        return;
    }
    // A pending selection takes the press whatever the tool or button. The right button, which is
    // the pen's eraser end, comes before the tools and so erases with any of them chosen.
    if (selection.active)
        pressSelection(p);
    else if (event->button() == Qt::RightButton)
        beginStroke(p, true);
    else if (tool_ == QLatin1String("fill"))
        fillAt(p);
    else if (tool_ == QLatin1String("pick"))
        pickColour(p);
    else if (tool_ == QLatin1String("lasso"))
        startLasso(p);
    else if (tool_ == QLatin1String("shape"))
        pressShape(p);
    else
        beginStroke(p, false);
}

void DrawingCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // The second test covers touch gestures being switched off while a finger is still down.
    if (touching != PenInput::isTouchEvent || (touching && !touchGestures_)) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF p = toPage(event->position());
    if (touching)
        fingerMove(event->position(), p);
    else if (penDown)
        addStrokePoint(p);
    else if (lassoing)
        addLassoPoint(p);
    else if (selection.active && selectionDrag != 0)
        moveSelection(p);
}

void DrawingCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (touching != PenInput::isTouchEvent) {
        event->ignore();
        return;
    }
    if (touching) {
        if (fingerRelease())
            event->accept();
        else
            event->ignore();
        return;
    }
    event->accept();
    if (penDown) {
        const QPointF p = toPage(event->position());
        addStrokePoint(p);
        // Repeating the release point lets the smoothed line catch up with the pen, which it
        // trails. During a shape drag samples only update the shape, so repeats would add nothing.
        for (int i = 0; steady_ > 0 && !shapeDragging && i < kSteadyTail; ++i)
            addStrokePoint(p);
        endStroke();
    } else if (lassoing) {
        lassoToSelection();
    } else {
        selectionDrag = 0;
    }
}

// Reads the latest pen sample from PenInput, so it must run while that sample's event is handled.
// It also depends on stroke.brush, which beginStroke therefore sets before the first point.
float DrawingCanvas::strokePressure() const
{
    const PenSample sample{PenInput::pressure, PenInput::tiltX, PenInput::tiltY, PenInput::isTouchEvent};
    return notebook::strokePressure(sample, {pressureCurve_, tiltShade_}, stroke.brush);
}

void DrawingCanvas::beginStroke(QPointF p, bool eraser)
{
    // Returning before penDown is set makes the moves and the release of this press add nothing.
    if (!validLayer(layer))
        return;
    penDown = true;
    snapped = false;
    rulerLock = 0;
    stroke = PageOp();
    stroke.kind = PageOp::Stroke;
    stroke.brush = eraser ? kEraser : brush_;
    stroke.colour = color_;
    stroke.size = float(size_);
    stroke.opacity = stroke.brush == kEraser ? 1.0f : float(inkOpacity_);
    stroke.symmetry = quint32(symmetry_);
    stroke.centre = QPointF(current.size.width() / 2.0, current.size.height() / 2.0);
    if (ruler_)
        captureRuler(p);
    // The stored point lies on the ruler, while holdAnchor and steadyPoint keep the pen's own
    // position. Smoothing and the hold test work on unprojected points throughout.
    const QPointF q = projectToRuler(p);
    holdAnchor = p;
    stroke.points.append({float(q.x()), float(q.y()), strokePressure()});
    steadyPoint = p;
    // In this mode nothing is painted as the pen moves; the path is collected and endStroke erases
    // the strokes it meets.
    strokeErasing = stroke.brush == kEraser && eraseStrokes_;
    // This costs little, as QImage shares its pixels until one side is painted on. It supplies the
    // undo step and lets a scratch-out take the scribble back.
    layerBefore = current.layers.at(layer).image;
    // Brushes with a buffer gather the whole stroke there and reach the layer once, in endStroke.
    // Opacity then applies to the stroke as a whole, not again where its segments overlap.
    if (usesStrokeBuffer(stroke.brush)) {
        if (strokeBuffer.size() == current.size)
            strokeBuffer.fill(Qt::transparent);
        else
            strokeBuffer = blankLayerImage(current.size);
    }
    strokeRect = QRect();
    if (ClientBridge::instance && stroke.brush != kEraser)
        ClientBridge::instance->setInking(true);
    // Paints the first point at once, so a tap without movement leaves a mark.
    paintStrokeFrom(0);
    holdTimer.start();
}

// The order matters: smoothing first, then the perspective lock, which looks at the smoothed
// point, then projection to the ruler, and last the distance test on the point that would be
// stored.
void DrawingCanvas::addStrokePoint(QPointF p)
{
    if (!penDown || snapped)
        return;
    if (shapeDragging) {
        updateShapeDrag(p);
        return;
    }
    if (steady_ > 0 && stroke.brush != kEraser) {
        // With factor 0.16, a pen going from 40 to 100 gives 40 + 60 * 0.16 = 49.6. steadyPoint
        // advances even when the point is dropped below.
        steadyPoint += (p - steadyPoint) * steadyFactor(steady_);
        p = steadyPoint;
    }
    if (perspective_ != 0 && perspectiveSnap_ && rulerLock == 0 && stroke.brush != kEraser)
        lockPerspective(p);
    const QPointF q = projectToRuler(p);
    // A reference into the list: it must not be used after the append below, which may move the
    // points.
    const InkPoint &last = stroke.points.constLast();
    if (std::hypot(q.x() - last.x, q.y() - last.y) < kDropCloserThan)
        return;
    // Going further than kHoldStill restarts the timer from the new place, so it runs out only
    // when the pen stays near one spot.
    if (std::hypot(p.x() - holdAnchor.x(), p.y() - holdAnchor.y()) > kHoldStill) {
        holdTimer.start();
        holdAnchor = p;
    }
    stroke.points.append({float(q.x()), float(q.y()), strokePressure()});
    paintStrokeFrom(int(stroke.points.size()) - 1);
}

// Paints the segments ending at point i and later, then refreshes the parts of the view they
// touch. Calling it with 0 repaints the whole stroke.
void DrawingCanvas::paintStrokeFrom(int i)
{
    // The interface may have removed the layer under the pen.
    if (strokeErasing || !validLayer(layer))
        return;
    const bool buffered = usesStrokeBuffer(stroke.brush);
    const QList<QTransform> copies = symmetryTransforms(stroke.symmetry, stroke.centre);
    const double reach = inkWidth(stroke) + 4;
    // One rectangle per symmetry copy. Joined into one, copies on opposite sides of the page would
    // make the area between them be redrawn and pushed as well.
    QList<QRectF> areas(copies.size());
    {
        QPainter painter(buffered ? &strokeBuffer : &current.layers[layer].image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!buffered)
            painter.setOpacity(stroke.opacity);
        for (int j = i; j < stroke.points.size(); ++j) {
            drawStrokeSegment(painter, stroke, j);
            // Point 0 has no predecessor and is paired with itself, which gives a dot.
            const InkPoint &a = stroke.points.at(std::max(j - 1, 0));
            const InkPoint &b = stroke.points.at(j);
            // A segment drawn leftwards or upwards has a negative size until normalized. The
            // margin also gives a single point an area; as a null rectangle the union below would
            // skip it.
            const QRectF area =
                QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized().adjusted(-reach, -reach, reach, reach);
            for (qsizetype k = 0; k < copies.size(); ++k)
                areas[k] |= copies.at(k).mapRect(area);
        }
    }
    const QRect pageRect(QPoint(0, 0), current.size);
    for (const QRectF &area : std::as_const(areas)) {
        const QRect r = area.toAlignedRect() & pageRect;
        if (r.isEmpty())
            continue;
        strokeRect = strokeRect.isNull() ? r : (strokeRect | r);
        const QRect ir = toItemRect(r);
        if (ir.isEmpty())
            continue;
        // The view is composed before the push, because pushInkRect draws the item through paint()
        // and has to show the new ink.
        composeView(ir);
        update(ir);
        if (stroke.brush != kEraser)
            pushInkRect(ir);
    }
}

void DrawingCanvas::pushInkRect(const QRect &itemRect)
{
    ClientBridge *bridge = ClientBridge::instance;
    if (!bridge || !window() || itemRect.isEmpty())
        return;
    // The pixels start undefined, so paint() has to cover the whole rectangle. The inner block
    // ends the painter before the image is handed on.
    QImage image(itemRect.size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        painter.translate(-itemRect.topLeft());
        paint(&painter);
    }
    // The bridge is given scene coordinates: with the item at (50, 30), a rectangle starting at
    // (90, 95) is pushed at (140, 125).
    const QPointF scene = mapToScene(QPointF(itemRect.topLeft()));
    bridge->pushInk(QRect(QPoint(qRound(scene.x()), qRound(scene.y())), itemRect.size()), image, false);
}

void DrawingCanvas::endStroke()
{
    if (!penDown)
        return;
    holdTimer.stop();
    // When finishShape returns true nothing below runs, so clearing penDown and switching inking
    // off is left to it. On false the stroke ends like any other.
    if (shapeDragging) {
        if (finishShape())
            return;
    } else if (shapes_ && !snapped) {
        snapStroke(false);
    }
    penDown = false;
    if (ClientBridge::instance)
        ClientBridge::instance->setInking(false);
    // The layer went away during the stroke: the stroke is dropped with no op and no undo step.
    if (!validLayer(layer)) {
        strokeErasing = false;
        layerBefore = QImage();
        return;
    }

    if (strokeErasing) {
        strokeErasing = false;
        layerBefore = QImage();
        if (eraseStrokesAlong(stroke.points, brushWidth(kEraser, stroke.size, 1.0f) * 0.5 + 4) == 0)
            emit message(tr("Nothing to erase there"));
        return;
    }

    QImage &raster = current.layers[layer].image;
    const bool buffered = usesStrokeBuffer(stroke.brush);
    // A stroke that snapped to a shape is never taken for a scribble.
    if (scratchErase_ && !snapped && isScratch(stroke.points, current.size)) {
        const QRect scribbled = strokeRect;
        // This must come before the erasing, whose undo steps copy the layer and would otherwise
        // bring the scribble back. A buffered scribble has not reached the layer yet.
        if (!buffered)
            raster = layerBefore;  // the scribble's own pixels vanish
        layerBefore = QImage();
        const int erased = eraseStrokesAlong(stroke.points, brushWidth(stroke.brush, stroke.size, 1.0f) * 0.5 + 6);
        if (erased > 0) {
            // Erasing refreshed only the area of the erased strokes; the scribble may reach beyond
            // it and is still in the view.
            recompose(scribbled);
            emit message(tr("Scratched out"));
            return;
        }
        // Nothing under it: the scribble was meant as ink after all.
        layerBefore = raster;
        // The layer was put back to its state before the stroke, so direct ink has to be painted
        // again from point 0. Buffered ink is still whole in strokeBuffer.
        if (!buffered) {
            penDown = true;
            strokeRect = QRect();
            paintStrokeFrom(0);
            penDown = false;
        }
    }

    const QRect rect = strokeRect & raster.rect();
    // The buffer is blended once, with the stroke's opacity and the brush's composition mode.
    // Until here the layer has not been touched by this stroke.
    if (buffered) {
        QPainter painter(&raster);
        painter.setOpacity(stroke.opacity);
        painter.setCompositionMode(brushComposition(stroke.brush));
        painter.drawImage(rect, strokeBuffer, rect);
    }
    stroke.n = current.seq++;
    UndoStep step;
    step.layer = layer;
    step.rect = rect;
    // Only the changed rectangle is kept for undo, not the whole layer.
    step.before = layerBefore.copy(rect);
    step.op = stroke;
    layerBefore = QImage();
    // Pixels and ops have to change together, since a layer can be rebuilt from its ops and must
    // then look the same.
    current.layers[layer].ops.append(stroke);
    pushUndoStep(std::move(step));
    recompose(strokeRect);
}

// Erases whole strokes by adding an eraser op over each one that has a point near the path; the
// erased ops stay in the list. It compares points with points, so a path crossing between two
// distant samples is no hit. Returns the number of strokes hit.
int DrawingCanvas::eraseStrokesAlong(const QList<InkPoint> &points, double radius)
{
    if (points.isEmpty() || !validLayer(layer))
        return 0;
    QRectF box;
    for (const InkPoint &point : points)
        box |= QRectF(point.x - 0.5, point.y - 0.5, 1, 1);
    // The box is a cheap first test. Its margin of 80 beyond the radius covers half the ink's
    // width, so the test is exact for ink up to 160 wide.
    box.adjust(-(radius + 80), -(radius + 80), radius + 80, radius + 80);

    auto touches = [&](QPointF u, double reach) {
        if (!box.contains(u))
            return false;
        for (const InkPoint &e : points)
            if (std::hypot(u.x() - e.x, u.y() - e.y) <= reach)
                return true;
        return false;
    };
    PageLayer &target = current.layers[layer];
    // Copies, not references: the loop below appends to target.ops while it reads them.
    QList<PageOp> hits;
    for (const PageOp &op : std::as_const(target.ops)) {
        if (op.kind != PageOp::Stroke || op.points.isEmpty() || op.brush == kEraser)
            continue;
        const double reach = radius + inkWidth(op) / 2;
        const QRectF bounds = opBounds(op, current.size);
        bool hit = false;
        // Touching any one of the mirrored copies counts as touching the stroke, and all its
        // copies go.
        for (const QTransform &copy : symmetryTransforms(op.symmetry, op.centre)) {
            if (!copy.mapRect(bounds).intersects(box))
                continue;
            for (const InkPoint &v : op.points)
                if (touches(copy.map(QPointF(v.x, v.y)), reach)) {
                    hit = true;
                    break;
                }
            if (hit)
                break;
        }
        if (hit)
            hits.append(op);
    }
    if (hits.isEmpty())
        return 0;

    // One group: a single undo brings every erased stroke back.
    const int group = nextUndoGroup++;
    QRect changed;
    for (const PageOp &op : std::as_const(hits)) {
        PageOp eraser;
        eraser.kind = PageOp::Stroke;
        eraser.brush = kEraser;
        eraser.colour = Qt::black;
        eraser.opacity = 1;
        // Derived from the stroke's own ink, not the current pen size: ink 10 wide gives 16 / 2.5
        // + 1 = 7.4.
        eraser.size = float((inkWidth(op) + 6) / 2.5 + 1);
        eraser.points = op.points;
        // Even pressure keeps the eraser from thinning where the stroke was drawn lightly.
        for (InkPoint &point : eraser.points)
            point.pressure = 1;
        eraser.symmetry = op.symmetry;
        eraser.centre = op.centre;
        eraser.n = current.seq++;
        UndoStep step;
        step.group = group;
        step.layer = layer;
        step.rect = opBounds(eraser, current.size).toAlignedRect() & target.image.rect();
        // Taken before drawOp. Where strokes overlap, a later step's copy already lacks the
        // earlier ones, so a group has to be undone last step first.
        step.before = target.image.copy(step.rect);
        drawOp(target.image, eraser);
        step.op = eraser;
        target.ops.append(eraser);
        changed |= step.rect;
        pushUndoStep(std::move(step));
    }
    recompose(changed);
    return int(hits.size());
}

// The shown page is read from memory, with unsaved strokes and after committing a pending
// selection; other pages are loaded from their files. An index out of range and a page that fails
// to load both give an empty list.
QVariantList DrawingCanvas::pageStrokes(int n)
{
    if (n < 0 || n >= pageIds.size())
        return {};
    if (n == page_) {
        commitSelection();
        return notebook::pageStrokes(current);
    }
    NotebookPage other;
    if (!loadPage(other, notebook_, pageIds.at(n)))
        return {};
    return notebook::pageStrokes(other);
}
