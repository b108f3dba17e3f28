/*
 * Paints a stroke's recorded points segment by segment. drawStroke walks the points in order, and
 * drawStrokeSegment turns each one and its predecessor into a pressure and a width, then repeats
 * the paint under each symmetry transform: lines for the pen-like brushes, a filled quad for
 * calligraphy, rows of soft dabs through stampDabs for brush and shade. The textures and dabs come
 * from static caches that have no lock, so calls that use them must not overlap. Buffering and
 * composition are merely answered as questions here; a caller has to apply them around the
 * strokes.
 */
#include "shell/notebooks/brushes.h"

#include <QHash>
#include <QPaintDevice>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <random>

#include "shell/notebooks/symmetry.h"

namespace notebook {

namespace {

constexpr int kMaxPencilTextures = 32;
// At the largest side a dab takes 400 * 400 * 4 = 640000 bytes, so this limit bounds memory as
// well as the number of entries.
constexpr int kMaxSoftDabs = 256;

QPen roundPen(const QBrush &brush, double width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    return QPen(brush, width, Qt::SolidLine, cap, Qt::RoundJoin);
}

// The range of dab numbers 1..count whose dabs can reach the painter's
// device. A damaged page file can hold a segment millions of pixels long;
// stamping only where a dab can land keeps replaying it bounded without
// changing a single pixel.
struct DabRange {
    // The defaults form an empty range: a loop from 1 up to 0 never runs.
    double first = 1;
    double last = 0;
};

// Clips the segment in device space, then turns the surviving stretch of its parameter t into dab
// numbers, since dab k sits at t = k / count.
DabRange reachableDabs(const QPainter &painter, QPointF from, QPointF to, QSizeF dab, double count)
{
    DabRange range{1, count};
    // A picture records drawing for later replay and has no pixel area to clip against, so the
    // full range stays.
    const QPaintDevice *device = painter.device();
    if (!device || device->devType() == QInternal::Picture || device->width() <= 0 || device->height() <= 0)
        return range;
    const QTransform map = painter.combinedTransform();
    const QPointF a = map.map(from);
    const QPointF d = map.map(to) - a;
    // How far a dab reaches from its centre on the device.
    double reach = 0;
    // Two half-diagonals are enough, as the other two are their mirror images. Both are needed
    // because a rotation or shear can make either one the longer.
    for (const QPointF corner : {QPointF(dab.width(), dab.height()), QPointF(dab.width(), -dab.height())}) {
        // Subtracting the mapped origin removes the translation and leaves a pure offset.
        const QPointF mapped = map.map(corner / 2) - map.map(QPointF());
        reach = std::max(reach, std::hypot(mapped.x(), mapped.y()));
    }
    const double margin = reach + 2;
    // Clip the segment's parameter to the device grown by the reach.
    double t0 = 0, t1 = 1;
    // Each pair states one side of the device as p * t <= q, in the order left, right, top,
    // bottom.
    const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[4] = {a.x() + margin, device->width() + margin - a.x(), a.y() + margin,
                         device->height() + margin - a.y()};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this side, so it is outside for its whole length or not
        // limited at all. A segment of length zero comes through here for all four sides.
        if (p[k] == 0) {
            if (q[k] < 0)
                return {1, 0};
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means the segment is entering through this side, which raises the start; a
        // positive one means it is leaving, which lowers the end.
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return {1, 0};
    // Rounding outwards keeps dabs on the boundary: t0 = 0.1234 with 100 dabs starts at dab 12.
    // The lower bound of 1 keeps the start point itself unstamped.
    range.first = std::max(1.0, std::floor(t0 * count));
    range.last = std::min(count, std::ceil(t1 * count));
    return range;
}

}  // namespace

// Names are matched exactly, including case, and an unknown one gets the plain size. Pressure is
// not clamped here. Example: "brush" at size 4 and pressure 0.5 is 4 * (0.2 + 0.4) * 2 = 4.8 wide.
double brushWidth(const QString &brush, float size, float pressure)
{
    const double s = size;
    const double p = pressure;
    if (brush == QLatin1String("ink"))
        return s * (0.3 + 0.7 * p);
    if (brush == QLatin1String("pencil"))
        return s * (0.55 + 0.45 * p);
    if (brush == QLatin1String("brush"))
        return s * (0.2 + 0.8 * p) * 2;
    if (brush == QLatin1String("marker"))
        return 1.4 * s;
    if (brush == QLatin1String("highlighter"))
        return 3.5 * s;
    if (brush == QLatin1String("shade"))
        return 3 * s;
    if (brush == QLatin1String("calligraphy"))
        return s * (0.5 + 0.5 * p);
    if (brush == QLatin1String("eraser"))
        return s * (0.7 + 0.3 * p) * 2.5;
    return s;
}

// The eraser has to stay out of this list: clearing pixels in an empty buffer would take nothing
// off the layer.
bool usesStrokeBuffer(const QString &brush)
{
    for (const char *name : {"ink", "brush", "marker", "highlighter", "calligraphy"})
        if (brush == QLatin1String(name))
            return true;
    return false;
}

// Multiply lets what lies beneath show through the two marker-like brushes. The eraser reports
// SourceOver because drawStrokeSegment switches to Clear by itself.
QPainter::CompositionMode brushComposition(const QString &brush)
{
    if (brush == QLatin1String("marker") || brush == QLatin1String("highlighter"))
        return QPainter::CompositionMode_Multiply;
    return QPainter::CompositionMode_SourceOver;
}

void stampDabs(QPainter &painter, QPointF from, QPointF to, const QImage &dab, double spacing)
{
    const QPointF delta = to - from;
    const double length = std::hypot(delta.x(), delta.y());
    // Rounding down spreads whole dabs over the full length: 20 at spacing 6 gives 3 dabs, 6.67
    // apart. The minimum of 1 gives a segment without length its single dab.
    const double count = std::max(std::floor(spacing > 1 ? length / spacing : length), 1.0);
    // NaN passes through std::max as its first argument, so this catches it along with infinity
    // before the loop.
    if (!std::isfinite(count))
        return;
    const QPointF half(dab.width() / 2.0, dab.height() / 2.0);
    const DabRange range = reachableDabs(painter, from, to, dab.size(), count);
    // The counter is a double because the count can exceed an int. Each position is computed from
    // k, not accumulated, so skipping dabs doesn't shift the rest.
    for (double k = range.first; k <= range.last; ++k)
        painter.drawImage(from + (k / count) * delta - half, dab);
}

QImage pencilTexture(const QColor &colour)
{
    static QHash<QRgb, QImage> cache;
    // Alpha is left out of the key because the texture uses just the red, green and blue of the
    // colour.
    const QRgb key = colour.rgb() & RGB_MASK;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;

    constexpr int side = 48;
    QImage texture(side, side, QImage::Format_ARGB32_Premultiplied);
    texture.fill(Qt::transparent);
    // A fresh generator with one fixed seed for every texture: every colour
    // gets the same grain.
    std::seed_seq seed{7};
    std::mt19937 random(seed);
    const auto premultiplied = [](unsigned c, unsigned a) {
        const unsigned ca = c * a;
        // Integer approximation of c * a / 255 that doesn't exceed a, as premultiplied pixels
        // require: 255 at alpha 150 gives (38250 + 149 + 128) >> 8 = 150.
        return (ca + (ca >> 8) + 128) >> 8;
    };
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(texture.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // Scales a 32-bit draw to 0..99. The product needs 64 bits, and one draw is taken per
            // pixel, even a clear one, so the grain depends on position alone.
            const auto v = static_cast<unsigned>((std::uint64_t(random()) * 100) >> 32);
            const unsigned alpha = v < 40 ? 255 : v < 62 ? 150 : 0;
            if (alpha == 0)
                continue;
            line[x] = (alpha << 24) | (premultiplied(colour.red(), alpha) << 16)
                      | (premultiplied(colour.green(), alpha) << 8) | premultiplied(colour.blue(), alpha);
        }
    }
    // Emptying the cache is harmless to images already handed out, since QImage shares its pixels
    // by reference count.
    if (cache.size() > kMaxPencilTextures)
        cache.clear();
    cache.insert(key, texture);
    return texture;
}

QImage softDab(const QColor &colour, int diameter, int alpha)
{
    static QHash<quint64, QImage> cache;
    const int side = std::clamp(diameter, 2, 400);
    alpha = std::clamp(alpha, 0, 255);
    // The fields don't overlap: alpha fills bits 0 to 7, the side needs at most 9 bits from bit 8,
    // and the colour starts at bit 24. Both values must be clamped first.
    const quint64 key = (quint64(colour.rgb() & RGB_MASK) << 24) | (quint64(side) << 8) | quint64(alpha);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;

    QImage dab(side, side, QImage::Format_ARGB32_Premultiplied);
    dab.fill(Qt::transparent);
    QColor inner = colour;
    inner.setAlpha(alpha);
    QColor outer = colour;
    outer.setAlpha(0);
    QRadialGradient gradient(QPointF(side / 2.0, side / 2.0), side / 2.0);
    gradient.setColorAt(0, inner);
    // Full strength up to 55 % of the radius, then a fade to the same colour at alpha 0: with side
    // 100, solid to 27.5 pixels and gone at 50.
    gradient.setColorAt(0.55, inner);
    gradient.setColorAt(1, outer);
    {
        QPainter painter(&dab);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(0, 0, side, side));
    }
    if (cache.size() > kMaxSoftDabs)
        cache.clear();
    cache.insert(key, dab);
    return dab;
}

void drawStrokeSegment(QPainter &painter, const PageOp &op, int i)
{
    if (i < 0 || i >= op.points.size())
        return;
    // For the first point both references name the same point, so its own pressure counts alone.
    const InkPoint &previous = op.points.at(std::max(i - 1, 0));
    const InkPoint &current = op.points.at(i);
    const QPointF from(previous.x, previous.y);
    QPointF to(current.x, current.y);
    if (i == 0)
        to += QPointF(0.05, 0.05);  // so that the first segment paints a dot
    const float pressure = (current.pressure + previous.pressure) / 2;
    // If the width comes out as NaN, the negated comparison below rejects it too.
    const double width = brushWidth(op.brush, op.size, pressure);
    // Sizes are stored as given; a width that is not positive paints nothing
    // rather than handing the painter an undefined pen.
    if (!(width > 0))
        return;
    const QString &brush = op.brush;
    // The first point starts and ends at the nudged position, so stampDabs sees length zero and
    // stamps once.
    const QPointF start = i > 0 ? from : to;
    // Dab sizes and alphas are whole numbers; the clamps keep the truncation
    // defined for any size or pressure a file may hold.
    const auto dabDiameter = [width] { return int(std::min(width, 401.0)); };
    const auto dabAlpha = [pressure] { return int(std::clamp(10 + 30 * double(pressure), 0.0, 255.0)); };

    const QTransform base = painter.transform();
    for (const QTransform &copy : symmetryTransforms(op.symmetry, op.centre)) {
        // The copy acts first, in the stroke's own coordinates, and the caller's transform second.
        // Starting from base each time keeps the copies from compounding.
        painter.setTransform(copy * base);
        if (brush == QLatin1String("eraser")) {
            // Clear uses just the line's coverage, so the pen's colour has no effect. Without the
            // switch back, later painting with this painter would erase.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setPen(roundPen(op.colour, width));
            painter.drawLine(from, to);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (brush == QLatin1String("pencil")) {
            // Without the save and restore, the opacity factor would multiply up from one symmetry
            // copy to the next.
            painter.save();
            painter.setOpacity(painter.opacity() * (0.25 + 0.75 * pressure));
            // The texture tiles from the painter's brush origin rather than the segment's start,
            // so the grain continues across joints.
            painter.setPen(roundPen(QBrush(pencilTexture(op.colour)), width));
            painter.drawLine(from, to);
            painter.restore();
        } else if (brush == QLatin1String("brush")) {
            stampDabs(painter, start, to, softDab(op.colour, dabDiameter(), 255), std::max(0.15 * width, 1.0));
        } else if (brush == QLatin1String("shade")) {
            stampDabs(painter, start, to, softDab(op.colour, dabDiameter(), dabAlpha()), std::max(0.2 * width, 1.0));
        } else if (brush == QLatin1String("calligraphy")) {
            // A flat nib of length 3.2 * width from lower left to upper right.
            const double d = 1.6 * width * 0.7071067811865476;
            const QPointF nib(d, -d);
            const QPolygonF quad{from + nib, to + nib, to - nib, from - nib};
            painter.setBrush(op.colour);
            // The outline keeps the nib visible when the quad collapses to almost a line, as for a
            // dot or a movement along the nib.
            painter.setPen(roundPen(op.colour, 1.2));
            painter.drawPolygon(quad, Qt::OddEvenFill);
            painter.setBrush(Qt::NoBrush);
        } else if (brush == QLatin1String("marker") || brush == QLatin1String("highlighter")) {
            painter.setPen(roundPen(op.colour, width, Qt::SquareCap));
            painter.drawLine(from, to);
        } else {
            // Ink ends up here, and so does any unknown name, which therefore still shows as a
            // plain line.
            painter.setPen(roundPen(op.colour, width));
            painter.drawLine(from, to);
        }
    }
    painter.setTransform(base);
}

// Reads neither the op's opacity nor its composition mode; the caller has to set those up. An op
// without points paints nothing.
void drawStroke(QPainter &painter, const PageOp &op)
{
    for (int i = 0; i < op.points.size(); ++i)
        drawStrokeSegment(painter, op, i);
}

}  // namespace notebook
