/*
 * Paints the hosted app's screen over the whole item and turns each change the host announces into
 * a repaint of the matching part. The host's signal reaches screenChanged, which maps the
 * rectangle through dirtyArea and schedules an update; paint later asks the host for the image
 * afresh. No image is kept here, so both cope with a missing host or a null image. The host has to
 * exist before the view is built, because the signals are connected only in the constructor.
 */
#include "shell/services/qtfb_view.h"

#include <algorithm>
#include <cmath>

#include "appscreen/qtfb_protocol.h"
#include "shell/services/qtfb_host.h"

namespace {

// Far enough past the 32-bit range that clamping still gives its ends,
// near enough that the conversion to 64 bits is exact.
constexpr double edgeLimit = 9.0e15;

// Converting a double outside the 64-bit range is undefined, so the value is clamped first.
std::int64_t toEdge(double value) { return std::int64_t(std::clamp(value, -edgeLimit, edgeLimit)); }

}  // namespace

QtfbView::QtfbView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Holds because both branches of paint cover the whole bounds.
    setOpaquePainting(true);
    if (QtfbHost *host = QtfbHost::instance) {
        connect(host, &QtfbHost::updated, this, &QtfbView::screenChanged);
        connect(host, &QtfbHost::runningChanged, this, [this] { update(); });
    }
}

QtfbView::~QtfbView() = default;

void QtfbView::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    // Checked at every paint: the app may have cut its screen short since.
    const QImage screen = QtfbHost::instance ? QtfbHost::instance->image() : QImage();
    if (screen.isNull()) {
        painter->fillRect(bounds, Qt::white);
        return;
    }
    painter->drawImage(bounds, screen, QRectF(screen.rect()));
}

std::optional<QRect> QtfbView::dirtyArea(const QRect &change, const QSize &screenSize, const QSizeF &itemSize)
{
    // Compares the edges themselves, since the width of far-apart edges may not fit an int. A
    // default QRect has right -1 below left 0 and is caught here.
    if (change.left() > change.right() || change.top() > change.bottom() || screenSize.isEmpty())
        return std::nullopt;
    const double scaleX = itemSize.width() / screenSize.width();
    const double scaleY = itemSize.height() / screenSize.height();
    const double left = change.left() * scaleX;
    const double top = change.top() * scaleY;
    const double width = (double(change.right()) - change.left() + 1) * scaleX;
    const double height = (double(change.bottom()) - change.top() + 1) * scaleY;
    // The rounded-up end is the first pixel past the area; used as an inclusive edge, it supplies
    // the extra pixel on the right and bottom. A width of 10 scaled by 954/1620 ends at 5.89, so
    // the right edge is 6.
    const qtfb::Edges edges = qtfb::clampEdges(toEdge(std::floor(left)) - 1, toEdge(std::floor(top)) - 1,
                                               toEdge(std::ceil(left + width)), toEdge(std::ceil(top + height)));
    return QRect(QPoint(edges.left, edges.top), QPoint(edges.right, edges.bottom));
}

void QtfbView::screenChanged(const QRect &change)
{
    const QImage screen = QtfbHost::instance ? QtfbHost::instance->image() : QImage();
    const std::optional<QRect> area =
        screen.isNull() ? std::nullopt : dirtyArea(change, screen.size(), size());
    if (area)
        update(*area);
    else
        update();
}
