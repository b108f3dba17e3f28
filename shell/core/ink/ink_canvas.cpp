/*
 * Keeps pen strokes as lists of points and their picture in two pixel layers, one for ink and one
 * for highlighter, which paint() lays over an optional background. A press opens a stroke, each
 * move draws one segment into the layers, and the release closes the stroke and reports its
 * bounds. Segments that do not erase also go straight to the display client, without waiting for
 * the scheduled repaint. The layers can be rebuilt from the stroke list, which is how undo and
 * import work. Saving a whole or cropped page goes through paint() too, while saveArea() takes the
 * ink layer alone.
 */
#include "shell/core/ink/ink_canvas.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/atomic_file.h"
#include "shell/core/display/client_bridge.h"
#include "shell/core/input/pen_input.h"

namespace {

// Gives a press without movement a line of non-zero length, so that a tap leaves a dot.
constexpr QPointF kDotOffset(0.01, 0.01);

// Segment timings, shared by every canvas of the process so one stroke line
// covers whatever canvas the pen was on.
struct PerfCounters {
    bool enabled = false;
    int segments = 0;
    qint64 totalNs = 0;
    qint64 slowestNs = 0;
};
PerfCounters perf;


// Reads a finite number from a stroke map entry; false for anything else.
bool finiteNumber(const QVariant &value, double *out)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    *out = number;
    return true;
}

// Through a ".tmp" sibling, so a crash or a full disk never leaves a
// half-written picture where a good one was.
bool writePng(const QImage &image, const QString &path)
{
    return !image.isNull()
           && files::writeAtomically(path, [&image](QIODevice &file) { return image.save(&file, "PNG"); });
}

// Painters over the layers, opened on first use and kept for a whole point
// or redraw: opening a painter costs more than drawing a short segment.
class LayerPainters {
public:
    LayerPainters(QImage &inkLayer, QImage &highlightLayer) : inkLayer_(inkLayer), highlightLayer_(highlightLayer) {}
    QPainter &ink() { return opened(inkPainter_, inkLayer_); }
    QPainter &highlight() { return opened(highlightPainter_, highlightLayer_); }

private:
    // A layer that no stroke asks for is never opened. The painters end with this object, so
    // callers keep it in a block of its own and use the layers elsewhere only after that block.
    static QPainter &opened(QPainter &painter, QImage &layer)
    {
        if (!painter.isActive())
            painter.begin(&layer);
        return painter;
    }
    QImage &inkLayer_;
    QImage &highlightLayer_;
    QPainter inkPainter_;
    QPainter highlightPainter_;
};

// Sets mode and pen on every call, because the painters are shared by strokes of different kinds.
void drawSegment(LayerPainters &layers, const InkStroke &stroke, QPointF a, QPointF b)
{
    const double width = ink::effectiveWidth(stroke);
    const QColor colour = stroke.colour.isValid() ? stroke.colour : QColor(Qt::black);
    // Erasing works on both layers: ink pixels become transparent, while the highlighter layer
    // gets white, which changes nothing when paint() multiplies it.
    if (stroke.eraser) {
        QPainter &ink = layers.ink();
        ink.setCompositionMode(QPainter::CompositionMode_Clear);
        ink.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        ink.drawLine(a, b);
        QPainter &highlight = layers.highlight();
        highlight.setCompositionMode(QPainter::CompositionMode_SourceOver);
        highlight.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        highlight.drawLine(a, b);
    } else if (stroke.highlighter) {
        QPainter &highlight = layers.highlight();
        // Darken keeps the darker value per channel, so overlapping segments of one colour do not
        // add up to darker spots.
        highlight.setCompositionMode(QPainter::CompositionMode_Darken);
        highlight.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        highlight.drawLine(a, b);
    } else {
        QPainter &ink = layers.ink();
        ink.setCompositionMode(QPainter::CompositionMode_SourceOver);
        ink.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        ink.drawLine(a, b);
    }
}

}  // namespace

void InkCanvas::setPerfTiming(bool on)
{
    // Acts on the shared counters, so it switches timing for every canvas of the process.
    perf.enabled = on;
}

namespace ink {

// With width 4 a pen draws 4 wide, a highlighter 22 and an eraser 24. The eraser is tested first,
// so it wins if both flags are set.
double effectiveWidth(const InkStroke &stroke)
{
    if (stroke.eraser)
        return 6.0 * stroke.width;
    if (stroke.highlighter)
        return std::max(stroke.width, 22.0);
    return stroke.width;
}

QVariantMap strokeToMap(const InkStroke &stroke)
{
    QVariantMap map;
    map.insert(QStringLiteral("w"), stroke.width);
    map.insert(QStringLiteral("e"), stroke.eraser);
    // Black and invalid colours are left out, as the reader falls back to black. name() gives
    // #rrggbb, so transparency is not stored.
    if (stroke.colour.isValid() && stroke.colour.name() != QLatin1String("#000000"))
        map.insert(QStringLiteral("c"), stroke.colour.name());
    if (stroke.highlighter)
        map.insert(QStringLiteral("h"), true);
    // Points are stored flat: (1,2) and (3,4) become 1, 2, 3, 4.
    QVariantList points;
    points.reserve(stroke.points.size() * 2);
    for (const QPointF &point : stroke.points)
        points << point.x() << point.y();
    map.insert(QStringLiteral("p"), points);
    return map;
}

InkStroke strokeFromMap(const QVariantMap &map)
{
    InkStroke stroke;
    // Stays 4 if "w" is missing or not a finite number; the clamp then bounds whatever was read.
    double width = 4.0;
    finiteNumber(map.value(QStringLiteral("w")), &width);
    stroke.width = std::clamp(width, kMinWidth, kMaxWidth);
    stroke.eraser = map.value(QStringLiteral("e"), false).toBool();
    stroke.colour = QColor::fromString(map.value(QStringLiteral("c"), QStringLiteral("#000000")).toString());
    stroke.highlighter = map.value(QStringLiteral("h"), false).toBool();
    const QVariantList numbers = map.value(QStringLiteral("p")).toList();
    // Reads in pairs and ignores an odd number at the end: 1, 2, 3 gives one point. A pair with
    // one bad half is dropped whole, so later pairs keep x and y apart.
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        double x = 0, y = 0;
        if (finiteNumber(numbers[i], &x) && finiteNumber(numbers[i + 1], &y))
            stroke.points.append(QPointF(x, y));
    }
    return stroke;
}

}  // namespace ink

InkCanvas::InkCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // The right button is accepted because a stroke made with it erases.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAntialiasing(false);
    setOpaquePainting(true);
    setFillColor(Qt::white);
}

// Pen settings are copied into a stroke at the press, so a change applies from the next stroke on,
// not to the one being drawn.
void InkCanvas::setPenWidth(double width)
{
    if (qFuzzyCompare(penWidth_, width))
        return;
    penWidth_ = width;
    emit penChanged();
}

void InkCanvas::setEraser(bool on)
{
    if (eraser_ == on)
        return;
    eraser_ = on;
    emit penChanged();
}

void InkCanvas::setPenColor(const QColor &colour)
{
    if (penColor_ == colour)
        return;
    penColor_ = colour;
    emit penChanged();
}

void InkCanvas::setHighlighter(bool on)
{
    if (highlighter_ == on)
        return;
    highlighter_ = on;
    emit penChanged();
}

// Checked at the press only; a touch stroke already under way can still be finished.
void InkCanvas::setPenOnly(bool on)
{
    if (penOnly_ == on)
        return;
    penOnly_ = on;
    emit penChanged();
}

void InkCanvas::setBackground(const QString &path)
{
    if (path == background_)
        return;
    background_ = path;
    // The picture is kept at full size so that each later resize scales from the original. An
    // unreadable file gives a null image, which shows as no background.
    backgroundSource_ = path.isEmpty() ? QImage() : QImage(path);
    rescaleBackground();
    emit backgroundChanged();
    update();
}

void InkCanvas::setTransparent(bool on)
{
    if (transparent_ == on)
        return;
    transparent_ = on;
    // The opaque flag and the fill colour have to change together: an item declared opaque must
    // cover all its pixels.
    setOpaquePainting(!on);
    setFillColor(on ? QColor(Qt::transparent) : QColor(Qt::white));
    emit backgroundChanged();
    update();
}

void InkCanvas::setBackgroundImage(const QImage &image)
{
    // Forgets the path, so that setBackground() with that same file later loads it again instead
    // of returning early.
    if (!image.isNull())
        background_.clear();
    backgroundSource_ = image;
    // A page rendered for this very canvas is shown as it is: scaling it by a
    // pixel would only blur the text.
    const bool fits = image.width() <= width() + 0.5 && image.height() <= height() + 0.5;
    // One side within 1.5 pixels is enough, provided neither is more than half a pixel too large.
    // On a 1620 x 2160 canvas a 1619 x 2100 image is shown as it is, while 810 x 1080 is scaled.
    const bool matches = std::abs(image.width() - width()) <= 1.5 || std::abs(image.height() - height()) <= 1.5;
    if (!image.isNull() && fits && matches)
        backgroundShown_ = image;
    else
        rescaleBackground();
    emit backgroundChanged();
    update();
}

QSize InkCanvas::pixelSize() const
{
    return QSize(qRound(width()), qRound(height()));
}

QRect InkCanvas::itemRect() const
{
    return QRect(QPoint(0, 0), pixelSize());
}

void InkCanvas::rescaleBackground()
{
    const QSize size = pixelSize();
    if (backgroundSource_.isNull() || size.width() <= 0 || size.height() <= 0)
        backgroundShown_ = QImage();
    else
        backgroundShown_ = backgroundSource_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Brings both layers to the item's size and keeps what is drawn, unscaled, at the top left. With
// an empty size or an unchanged one the layers stay as they are.
void InkCanvas::sizeLayers()
{
    const QSize size = pixelSize();
    if (size.width() <= 0 || size.height() <= 0 || size == inkLayer_.size())
        return;
    QImage ink(size, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    // This layer has no alpha channel; white stands for "nothing here" because multiplying by
    // white changes nothing.
    QImage highlight(size, QImage::Format_RGB32);
    highlight.fill(Qt::white);
    if (!inkLayer_.isNull()) {
        // The temporary painter ends with the statement, so the image is free again before it
        // becomes the layer.
        QPainter(&ink).drawImage(0, 0, inkLayer_);
        QPainter(&highlight).drawImage(0, 0, highlightLayer_);
    }
    inkLayer_ = ink;
    highlightLayer_ = highlight;
}

void InkCanvas::paint(QPainter *painter)
{
    // Centred across, but aligned to the top: a picture 1500 wide on a 1620 wide canvas starts at
    // x = 60.
    if (!backgroundShown_.isNull())
        painter->drawImage(QPointF(qRound((width() - backgroundShown_.width()) * 0.5), 0), backgroundShown_);
    // Multiplying lets dark text show through the highlighter. On a transparent canvas the layer
    // is left out, as its white would cover whatever lies beneath the item.
    if (!highlightLayer_.isNull() && !transparent_) {
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->drawImage(0, 0, highlightLayer_);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!inkLayer_.isNull())
        painter->drawImage(0, 0, inkLayer_);
}

// Replays the strokes in their order, which matters because an eraser stroke may only wipe what
// was drawn before it. The cost grows with the points on the page.
void InkCanvas::redrawAll()
{
    sizeLayers();
    if (inkLayer_.isNull())
        return;
    inkLayer_.fill(Qt::transparent);
    highlightLayer_.fill(Qt::white);
    {
        LayerPainters layers(inkLayer_, highlightLayer_);
        for (const InkStroke &stroke : std::as_const(strokes_)) {
            if (stroke.points.isEmpty())
                continue;
            // Repeats the dot that the press drew, so a stroke of one point stays visible.
            drawSegment(layers, stroke, stroke.points.first(), stroke.points.first() + kDotOffset);
            for (qsizetype i = 1; i < stroke.points.size(); ++i)
                drawSegment(layers, stroke, stroke.points[i - 1], stroke.points[i]);
        }
    }
    update();
}

void InkCanvas::addPoint(QPointF p)
{
    // Has to come before drawing, as the layers may not exist yet. If the item has no size there
    // is still no layer, and the point is not recorded.
    sizeLayers();
    if (inkLayer_.isNull() || strokes_.isEmpty())
        return;
    QElapsedTimer timer;
    // Read once, so the end of the function measures only if the timer was really started.
    const bool timed = perf.enabled;
    if (timed)
        timer.start();

    InkStroke &stroke = strokes_.last();
    {
        // The block closes the painters before pushInk() reads the layers through paint().
        LayerPainters layers(inkLayer_, highlightLayer_);
        drawSegment(layers, stroke, lastPoint_, p);
    }
    stroke.points.append(p);
    // Grows the rectangle by the full width although a line reaches only half of it to each side.
    // Width 4 gives 4 pixels instead of 2, which leaves room for caps and rounding.
    const double grow = ink::effectiveWidth(stroke);
    const QRectF segment = QRectF(lastPoint_, p).normalized().adjusted(-grow, -grow, grow, grow);
    // The press resets the bounds to an empty rectangle, so this is the first segment of the
    // stroke.
    if (strokeBounds_.width() == 0 && strokeBounds_.height() == 0)
        strokeBounds_ = segment;
    else
        strokeBounds_ = strokeBounds_.united(segment);
    lastPoint_ = p;
    update(segment.toAlignedRect());
    if (!strokeErases())
        pushInk(segment);

    if (timed) {
        const qint64 elapsed = timer.nsecsElapsed();
        ++perf.segments;
        perf.totalNs += elapsed;
        perf.slowestNs = std::max(perf.slowestNs, elapsed);
    }
}

// Draws one part of the item through paint(), so pushed and saved pictures match the screen. The
// shift puts the top left corner of area at (0,0) of the image.
QImage InkCanvas::renderItem(const QRect &area, QImage::Format format, const QColor &fill)
{
    QImage image(area.size(), format);
    image.fill(fill);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    paint(&painter);
    return image;
}

void InkCanvas::pushInk(const QRectF &segment)
{
    ClientBridge *bridge = ClientBridge::instance;
    if (!bridge || !window())
        return;
    // The pen may run past the edge during a stroke; only the part inside the item is rendered,
    // and none if nothing is left.
    const QRect area = segment.toAlignedRect() & itemRect();
    if (area.isEmpty())
        return;
    const QImage image = transparent_ ? renderItem(area, QImage::Format_ARGB32_Premultiplied, Qt::transparent)
                                      : renderItem(area, QImage::Format_RGB32, Qt::white);
    // The client gets scene coordinates, but width and height are the item's own, so a scaled item
    // would not match.
    const QPointF scene = mapToScene(QPointF(area.topLeft()));
    bridge->pushInk(QRect(qRound(scene.x()), qRound(scene.y()), area.width(), area.height()), image, transparent_);
}

void InkCanvas::mousePressEvent(QMouseEvent *event)
{
    const bool touch = PenInput::isTouchEvent;
    // One kind of input owns a stroke: a finger cannot break into a pen stroke, nor the pen into a
    // finger's. Ignoring the event lets Qt offer it to other items.
    if ((penOnly_ && touch) || (drawing_ && strokeFromTouch_ != touch)) {
        event->ignore();
        return;
    }
    const QPointF position = event->position();
    drawing_ = true;
    strokeFromTouch_ = touch;
    rightButtonStroke_ = event->button() == Qt::RightButton;
    strokeBounds_ = QRectF();
    lastPoint_ = position;
    // Has to come after the flags above are set. Erasing strokes do not announce inking, as they
    // are not pushed to the client.
    if (ClientBridge::instance && !rightButtonStroke_ && !eraser_)
        ClientBridge::instance->setInking(true);

    InkStroke stroke;
    stroke.points = {position};
    stroke.width = penWidth_;
    stroke.colour = penColor_;
    // The right button erases for this one stroke without changing eraser_. An erasing stroke is
    // never a highlighter as well.
    stroke.eraser = eraser_ || rightButtonStroke_;
    stroke.highlighter = !eraser_ && highlighter_ && !rightButtonStroke_;
    // Every stroke stays for drawing and for the notes file; only how far
    // back undo reaches is bounded.
    strokes_.append(stroke);
    undoable_ = std::min(undoable_ + 1, ink::kUndoDepth);

    // lastPoint_ is the press position, so this draws the dot at once, and a tap ends up with more
    // than one point.
    addPoint(position + kDotOffset);
    event->accept();
    emit strokeStarted();
}

void InkCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // Drops moves without an accepted press, and those of the other kind of input while a stroke
    // is running.
    if (!drawing_ || PenInput::isTouchEvent != strokeFromTouch_) {
        event->ignore();
        return;
    }
    addPoint(event->position());
    event->accept();
}

void InkCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!drawing_ || PenInput::isTouchEvent != strokeFromTouch_) {
        event->ignore();
        return;
    }
    // The release position is one more segment, so the line reaches the place where the pen was
    // lifted.
    addPoint(event->position());
    drawing_ = false;
    // Nanoseconds are averaged and shown in ms: 3,000,000 ns over 2 segments prints 1.50. The
    // counters then restart, so each line covers one stroke.
    if (perf.enabled && perf.segments > 0) {
        const int strokes = int(strokes_.size());
        std::fprintf(stderr, "[perf] stroke %d: %d segments, %.2f ms each (slowest %.2f ms), %d strokes on page\n",
                     strokes, perf.segments, double(perf.totalNs) / perf.segments / 1e6, double(perf.slowestNs) / 1e6,
                     strokes);
        perf.segments = 0;
        perf.totalNs = 0;
        perf.slowestNs = 0;
    }
    if (ClientBridge::instance)
        ClientBridge::instance->setInking(false);
    // Read before the right-button flag is reset, while the state of this stroke is still
    // complete.
    const bool erase = strokeErases();
    rightButtonStroke_ = false;
    ++strokeCount_;
    emit strokeFinished(erase, strokeBounds_.x(), strokeBounds_.y(), strokeBounds_.width(), strokeBounds_.height());
    dirty_ = true;
    emit dirtyChanged();
    event->accept();
}

void InkCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    const bool hadNoLayers = inkLayer_.isNull();
    sizeLayers();
    // Strokes can be imported before the item has a size; they are drawn here once the layers
    // exist. On later resizes sizeLayers() has already copied the picture.
    if (hadNoLayers && !inkLayer_.isNull() && !strokes_.isEmpty())
        redrawAll();
    rescaleBackground();
}

// Removes the strokes but keeps the background. The undo count goes to 0, so undo() cannot bring
// them back, and the page counts as unchanged.
void InkCanvas::clear()
{
    if (!inkLayer_.isNull()) {
        inkLayer_.fill(Qt::transparent);
        highlightLayer_.fill(Qt::white);
    }
    strokes_.clear();
    undoable_ = 0;
    dirty_ = false;
    strokeCount_ = 0;
    emit dirtyChanged();
    update();
}

void InkCanvas::undo()
{
    // Stops at the undo depth even if older strokes remain on the page.
    if (undoable_ <= 0 || strokes_.isEmpty())
        return;
    strokes_.removeLast();
    --undoable_;
    --strokeCount_;
    // Pixels under a stroke are not kept, so the rest is drawn anew. That also brings back ink
    // which a removed eraser stroke had wiped.
    redrawAll();
    dirty_ = true;
    emit dirtyChanged();
}

QVariantList InkCanvas::exportStrokes() const
{
    QVariantList list;
    list.reserve(strokes_.size());
    for (const InkStroke &stroke : strokes_)
        list.append(ink::strokeToMap(stroke));
    return list;
}

void InkCanvas::importStrokes(const QVariantList &strokes)
{
    strokes_.clear();
    for (const QVariant &entry : strokes) {
        InkStroke stroke = ink::strokeFromMap(entry.toMap());
        // An entry that is not a map, or has no usable point, ends up without points and is
        // dropped; redrawing and counting then need no special case.
        if (!stroke.points.isEmpty())
            strokes_.append(std::move(stroke));
    }
    strokeCount_ = int(strokes_.size());
    // Imported strokes can be undone like drawn ones, up to the same depth.
    undoable_ = std::min(strokeCount_, ink::kUndoDepth);
    redrawAll();
    emit dirtyChanged();
}

void InkCanvas::refresh()
{
    update();
}

bool InkCanvas::save(const QString &path)
{
    // A failed write returns early and leaves dirty_ as it was, so the page still counts as
    // unsaved.
    if (!writePng(renderItem(itemRect(), QImage::Format_RGB32, Qt::white), path))
        return false;
    dirty_ = false;
    emit dirtyChanged();
    return true;
}

bool InkCanvas::saveCropped(const QString &path, int margin)
{
    QRectF bounds;
    bool found = false;
    for (const InkStroke &stroke : std::as_const(strokes_)) {
        // Eraser strokes leave nothing to show and must not widen the crop. Ink they wiped still
        // counts, because the bounds come from points, not pixels.
        if (stroke.eraser)
            continue;
        const double half = ink::effectiveWidth(stroke);
        for (const QPointF &point : stroke.points) {
            // A point at (100,100) with width 4 covers 96 to 104; a margin of 10 widens that to 86
            // to 114, cut at the item's edge.
            const QRectF square(point.x() - half, point.y() - half, 2 * half, 2 * half);
            bounds = found ? bounds.united(square) : square;
            found = true;
        }
    }
    if (!found)
        return false;
    const QRect area = bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin) & itemRect();
    if (area.isEmpty())
        return false;
    return writePng(renderItem(area, QImage::Format_RGB32, Qt::white), path);
}

bool InkCanvas::saveArea(const QString &path, double x, double y, double w, double h)
{
    // Rounds outwards so that no touched pixel is lost: x = 10.4 with w = 5 covers 10 to 16.
    const QRect area = QRectF(x, y, w, h).toAlignedRect() & itemRect();
    if (area.isEmpty())
        return false;
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // Takes the ink layer only, without background or highlighter. For an area at (50,20) the
    // layer is drawn at (-50,-20).
    if (!inkLayer_.isNull())
        QPainter(&image).drawImage(-area.topLeft(), inkLayer_);
    return writePng(image, path);
}

bool InkCanvas::isEmpty() const
{
    // Eraser strokes do not count as content, but ink that was erased later still does, since its
    // stroke stays in the list.
    return std::none_of(strokes_.cbegin(), strokes_.cend(),
                        [](const InkStroke &stroke) { return !stroke.eraser && !stroke.points.isEmpty(); });
}
