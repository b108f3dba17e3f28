/*
 * Watches a window's mouse events from an event filter, before its items get them, and turns long
 * pen strokes into gestures. A press starts tracking or is left alone; moves are then held back
 * until the stroke is long enough, when the item's press is cancelled and the overlay keeps the
 * rest up to the release. tracking_ means a press is being followed, active_ that it has become a
 * gesture, and trail_ feeds both the painting and the stroke signal. Pages answer that signal
 * through dispatch(), grab() and clearTrail(), the first of which shares its item search with
 * excludedAt().
 */
#include "shell/core/ink/pen_gestures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineF>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointingDevice>

#include "shell/core/input/pen_input.h"

namespace {

// A stroke this long is no longer a tap or a wobble of the pen.
constexpr double kGestureDistance = 34.0;

// Far outside every item, so the item that took the press ends it without
// acting on it.
const QPointF kCancelPoint(-10000, -10000);

// Ink surfaces, on which writing must never turn into a gesture.
constexpr const char *kExcludedClasses[] = {"InkCanvas", "DrawingCanvas", "QtfbView", "PdfPage"};

// An item without the property yields an invalid QVariant and counts as false, the same as one
// that sets it to false.
bool flagged(const QQuickItem *item, const char *name)
{
    const QVariant value = item->property(name);
    return value.isValid() && value.toBool();
}

bool excludes(const QQuickItem *item)
{
    // inherits() compares C++ class names up the meta-object chain, so a QML type built on one of
    // these classes matches too, whatever name it is registered under.
    for (const char *name : kExcludedClasses) {
        if (item->inherits(name))
            return true;
    }
    return flagged(item, "penDrag") || flagged(item, "noPenGestures");
}

// Calls item.penGesture(kind, info); true when it reports the gesture handled.
bool callHandler(QQuickItem *item, const QMetaMethod &method, const QString &kind, const QVariantMap &info)
{
    const QVariant kindArgument(kind);
    const QVariant infoArgument(info);
    // An untyped QML function returns a QVariant, a typed one its own type or nothing, and
    // invoke() needs the return argument to match.
    const QMetaType type = method.returnMetaType();
    QVariant result;
    bool called = false;
    if (type.id() == QMetaType::QVariant) {
        called = method.invoke(item, Qt::AutoConnection, Q_RETURN_ARG(QVariant, result),
                               Q_ARG(QVariant, kindArgument), Q_ARG(QVariant, infoArgument));
    } else if (type.isValid() && type.id() != QMetaType::Void) {
        // The QVariant is created with a default value of the return type, so invoke() can write
        // straight into its storage.
        result = QVariant(type);
        called = method.invoke(item, Qt::AutoConnection, QGenericReturnArgument(method.typeName(), result.data()),
                               Q_ARG(QVariant, kindArgument), Q_ARG(QVariant, infoArgument));
    } else {
        // With no return value result stays invalid and reads as false, so dispatch() goes on to
        // the ancestors.
        called = method.invoke(item, Qt::AutoConnection, Q_ARG(QVariant, kindArgument), Q_ARG(QVariant, infoArgument));
    }
    return called && result.toBool();
}

}  // namespace

PenGestures::PenGestures(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Taking no buttons lets presses fall through to the items below; the overlay sees them only
    // through the window's filter.
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
}

PenGestures::~PenGestures()
{
    watchWindow(nullptr);
}

void PenGestures::watchWindow(QQuickWindow *window)
{
    if (window_ == window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
}

void PenGestures::itemChange(ItemChange change, const ItemChangeData &value)
{
    // value.window is null when the item leaves its window, which just removes the filter.
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickPaintedItem::itemChange(change, value);
}

void PenGestures::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    // A stroke cut off here is dropped without a stroke signal, and its later release finds
    // tracking_ false and passes through.
    if (!on && (tracking_ || active_)) {
        tracking_ = false;
        active_ = false;
        trail_.clear();
        update();
        emit activeChanged();
    }
    emit onChanged();
}

void PenGestures::setEraserOnly(bool on)
{
    if (eraserOnly_ == on)
        return;
    eraserOnly_ = on;
    emit onChanged();
}

void PenGestures::setActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    emit activeChanged();
}

bool PenGestures::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
    // Finger events never make gestures.
    if (synthesising_ || !on_ || !mouse || PenInput::isTouchEvent)
        return QQuickPaintedItem::eventFilter(watched, event);
    auto *mouseEvent = static_cast<QMouseEvent *>(event);
    const QPointF position = mouseEvent->scenePosition();
    switch (type) {
    case QEvent::MouseButtonPress:
        return filterPress(mouseEvent, position);
    case QEvent::MouseMove:
        return filterMove(mouseEvent, position);
    default:
        return filterRelease(position);
    }
}

bool PenGestures::filterPress(QMouseEvent *event, QPointF position)
{
    // Every press starts from idle: a gesture whose release never came must
    // not swallow the next tap or leave the pages thinking one is under way.
    tracking_ = false;
    setActive(false);
    const bool eraserEnd = event->button() == Qt::RightButton;
    // The exclusion check is skipped in this mode, so the eraser end makes gestures even over ink
    // surfaces while the pen tip is left alone.
    if (eraserOnly_) {
        if (!eraserEnd)
            return false;
    } else if (excludedAt(position.x(), position.y())) {
        return false;
    }
    tracking_ = true;
    eraserStroke_ = eraserEnd;
    start_ = position;
    trail_ = {position};
    update();
    if (!eraserStroke_)
        return false;  // the item under the pen takes the press as usual
    // The eraser's press is swallowed, so no item holds a press that would need cancelling later.
    setActive(true);
    return true;
}

bool PenGestures::filterMove(QMouseEvent *event, QPointF position)
{
    if (!tracking_ || !(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
        return false;
    // Points are kept from before the threshold too, so the finished stroke includes its
    // beginning.
    trail_.append(position);
    if (active_) {
        update();
        return true;
    }
    // Small movements of a tap never reach the item under the pen.
    if (QLineF(start_, position).length() < kGestureDistance)
        return true;
    // The distance is measured straight from the press, not along the path, and exactly 34 already
    // counts. active_ is set before the synthetic events go out, so handlers they trigger already
    // see a gesture.
    setActive(true);
    cancelItemPress();
    update();
    return true;
}

bool PenGestures::filterRelease(QPointF position)
{
    if (!tracking_)
        return false;
    tracking_ = false;
    if (!active_)
        return false;  // a tap: the item under the pen sees its click
    trail_.append(position);
    finish();
    return true;
}

void PenGestures::cancelItemPress()
{
    if (!window_)
        return;
    // Lets the two events below through our own filter; sendEvent() returns only after delivery,
    // so the flag can be cleared right after.
    synthesising_ = true;
    const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
    // The move takes the pointer out of the pressed item first, so the release that follows ends
    // the press without a click.
    QMouseEvent move(QEvent::MouseMove, kCancelPoint, kCancelPoint, Qt::NoButton, Qt::LeftButton, Qt::NoModifier,
                     device);
    QCoreApplication::sendEvent(window_, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, kCancelPoint, kCancelPoint, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier, device);
    QCoreApplication::sendEvent(window_, &release);
    synthesising_ = false;
}

void PenGestures::finish()
{
    QVariantList points;
    points.reserve(trail_.size() * 2);
    QRectF bounds;
    for (const QPointF &point : std::as_const(trail_)) {
        points << point.x() << point.y();
        // united() ignores a rectangle of no size, so each point gets a tiny one. Points from x 20
        // to 150 give a right edge of 150.1.
        bounds = bounds.united(QRectF(point, QSizeF(0.1, 0.1)));
    }
    // Must come before the signal: clearTrail() does nothing while active_ is set, and receivers
    // may call it at once.
    setActive(false);
    emit stroke(points, eraserStroke_, bounds);
}

void PenGestures::paint(QPainter *painter)
{
    if (trail_.size() < 2)
        return;
    // Scene points are used as item coordinates, so the trail lies under the pen only while the
    // overlay's origin and scale match the scene's.
    QPainterPath path(trail_.first());
    for (qsizetype i = 1; i < trail_.size(); ++i)
        path.lineTo(trail_[i]);
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (eraserStroke_)
        painter->setPen(QPen(QColor(120, 120, 120), 10, Qt::DotLine, Qt::RoundCap, Qt::RoundJoin));
    else
        painter->setPen(QPen(QColor(30, 30, 30), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

void PenGestures::clearTrail()
{
    if (trail_.isEmpty() || active_)
        return;
    trail_.clear();
    update();
}

bool PenGestures::excludedAt(double x, double y) const
{
    QQuickWindow *window = this->window();
    if (!window)
        return false;
    // The overlay itself is skipped, or it would be the hit everywhere it covers. Walking up the
    // parents lets a flag on a container cover its children.
    for (QQuickItem *item = itemAtScenePoint(window->contentItem(), QPointF(x, y), this); item;
         item = item->parentItem()) {
        if (excludes(item))
            return true;
    }
    return false;
}

QQuickItem *PenGestures::itemAtScenePoint(QQuickItem *from, QPointF scenePoint, const QQuickItem *skip)
{
    if (!from)
        return nullptr;
    const QList<QQuickItem *> children = from->childItems();
    // Siblings of equal z are painted in list order, so the last one is on top and is tried first.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem *child = *it;
        if (child == skip || !child->isVisible() || !child->isEnabled() || child->opacity() <= 0.01)
            continue;
        // A container of no size may still hold children outside itself.
        const bool unsizedContainer = !child->clip() && (child->width() <= 0 || child->height() <= 0);
        if (child->contains(child->mapFromScene(scenePoint)) || unsizedContainer) {
            if (QQuickItem *found = itemAtScenePoint(child, scenePoint, skip))
                return found;
        }
    }
    // A plain container that neither takes buttons nor draws is no hit, so the caller goes on to
    // the sibling behind it.
    const bool takesInput = from->acceptedMouseButtons() != Qt::NoButton || from->flags().testFlag(ItemHasContents);
    return takesInput && from->contains(from->mapFromScene(scenePoint)) ? from : nullptr;
}

bool PenGestures::dispatch(const QString &kind, const QVariantMap &info)
{
    QQuickWindow *window = this->window();
    if (!window)
        return false;
    // A missing "x" or "y" reads as 0.
    const QPointF point(info.value(QStringLiteral("x")).toDouble(), info.value(QStringLiteral("y")).toDouble());
    for (QQuickItem *item = itemAtScenePoint(window->contentItem(), point, this); item; item = item->parentItem()) {
        const QMetaObject *meta = item->metaObject();
        const int index = meta->indexOfMethod("penGesture(QVariant,QVariant)");
        if (index >= 0 && callHandler(item, meta->method(index), kind, info))
            return true;
    }
    return false;
}

bool PenGestures::grab(const QRectF &rect, const QString &file)
{
    if (!window_)
        return false;
    // The trail goes first so that it does not show in the picture.
    trail_.clear();
    update();
    const QImage image = window_->grabWindow();
    if (image.isNull())
        return false;
    // The grabbed image can have more pixels than the window has units: 800 pixels for a width of
    // 400 gives 2, and x 50 becomes 100.
    const double scale = double(image.width()) / std::max(1, window_->width());
    // Rounds outwards to whole pixels, then clips to the image; an area wholly outside ends up
    // empty and no directory is made for it.
    const QRect area =
        QRectF(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale).toAlignedRect() &
        image.rect();
    if (area.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The format follows from the file's suffix, and an unknown one makes save() return false.
    return image.copy(area).save(file);
}
