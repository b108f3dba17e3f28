/*
 * Turns two dragged points and a figure's name into a dense list of points. buildShape first moves
 * the end point for squares and circles, then takes the figure's vertices from corners and splits
 * every edge into equal pieces. Closed figures repeat their first vertex at the end, so the same
 * splitting loop also draws the closing edge.
 */
#include "shell/notebooks/shape_builder.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace notebook {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDenseStep = 12;
constexpr double kArrowSpread = 0.45;

// Returns corners + 1 points, the last one a full turn after the first. Odd points are pulled in
// by innerFactor, so the star's 10 corners alternate between 5 tips and 5 notches.
QList<QPointF> ring(const QRectF &box, int corners, double startAngle, double innerFactor)
{
    QList<QPointF> points;
    for (int j = 0; j <= corners; ++j) {
        const double angle = 2 * kPi * j / corners + startAngle;
        const double factor = (j % 2 == 1) ? innerFactor : 1.0;
        points.append({box.center().x() + factor * box.width() / 2 * std::cos(angle),
                       box.center().y() + factor * box.height() / 2 * std::sin(angle)});
    }
    return points;
}

QList<QPointF> corners(const QString &kind, QPointF a, QPointF b, const QRectF &box)
{
    const double cx = box.center().x();
    const double cy = box.center().y();
    if (kind == QLatin1String("line"))
        return {a, b};
    if (kind == QLatin1String("arrow")) {
        const QPointF d = b - a;
        const double theta = std::atan2(d.y(), d.x());
        const double k = arrowHeadLength(std::hypot(d.x(), d.y()));
        // The head is drawn as tip, barb, tip, barb, which keeps the arrow one unbroken polyline.
        auto barb = [&](double angle) { return b + k * QPointF(std::cos(angle), std::sin(angle)); };
        return {a, b, barb(theta + kPi + kArrowSpread), b, barb(theta + kPi - kArrowSpread)};
    }
    if (kind == QLatin1String("ellipse") || kind == QLatin1String("circle"))
        return ring(box, 72, 0, 1);
    if (kind == QLatin1String("triangle"))
        return {{cx, box.top()}, box.bottomRight(), box.bottomLeft(), {cx, box.top()}};
    if (kind == QLatin1String("diamond"))
        return {{cx, box.top()}, {box.right(), cy}, {cx, box.bottom()}, {box.left(), cy}, {cx, box.top()}};
    if (kind == QLatin1String("star"))
        return ring(box, 10, -kPi / 2, 0.42);
    if (kind == QLatin1String("hexagon"))
        return ring(box, 6, 0, 1);
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft(), box.topLeft()};
}

}  // namespace

// The head is 35% of shafts up to about 86 pixels, stays at 30 up to about 167, and is 18% beyond
// that.
double arrowHeadLength(double shaft)
{
    return std::min(0.35 * shaft, std::max(0.18 * shaft, 30.0));
}

ShapeOutline buildShape(const QString &kind, QPointF a, QPointF b)
{
    ShapeOutline shape;
    shape.closed = kind != QLatin1String("line") && kind != QLatin1String("arrow");
    if (kind == QLatin1String("square") || kind == QLatin1String("circle")) {
        // From (100, 100) to (90, 40) the side is 60, and the end point moves to (40, 40).
        const double side = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        b = a + QPointF(b.x() < a.x() ? -side : side, b.y() < a.y() ? -side : side);
    }
    const QRectF box = QRectF(a, b).normalized();
    const QList<QPointF> points = corners(kind, a, b, box);
    shape.points.append(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF p = points.at(i - 1);
        const QPointF c = points.at(i);
        // Rounded down, but at least one piece: 100 pixels give 8 pieces of 12.5. Coinciding
        // vertices still add a point.
        const int n = std::max(int(std::hypot(c.x() - p.x(), c.y() - p.y()) / kDenseStep), 1);
        for (int j = 1; j <= n; ++j)
            shape.points.append(p + (c - p) * j / n);
    }
    return shape;
}

}  // namespace notebook
