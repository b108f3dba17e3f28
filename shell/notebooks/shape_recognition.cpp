/*
 * Decides which clean figure a stroke stands for and replaces the stroke by evenly spaced points.
 * recogniseShape measures the stroke's length, diagonal and mean pressure, then hands it to the
 * closed or the open branch. The closed branch weighs the number of simplified corners against how
 * well an ellipse fits; the open one tries a straight line first and a short polyline second.
 * Either writes its result through polylineToInk, and a stroke that suits neither leaves both the
 * kind and the output empty. Most limits are fractions of the diagonal or the length, so they grow
 * with the drawing.
 */
#include "shell/notebooks/shape_recognition.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace notebook {

namespace {

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

// The union of a 0.01-pixel square at every point.
QRectF boundsOf(const QList<QPointF> &points)
{
    // Starts from the first point, so the list must not be empty.
    double minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX + 0.01, maxY + 0.01));
}

double diagonal(const QRectF &r)
{
    return std::hypot(r.width(), r.height());
}

QList<QPointF> pointsAt(const QList<QPointF> &points, const QList<int> &indices)
{
    QList<QPointF> picked;
    for (int i : indices)
        picked << points.at(i);
    return picked;
}

// [0], the indices simplification keeps, [n - 1].
QList<int> keptIndices(const QList<QPointF> &points, double epsilon)
{
    // simplifyPolyline reports only what lies strictly between the ends, so both ends are added
    // here, in order.
    QList<int> indices{0};
    simplifyPolyline(points, 0, int(points.size()) - 1, epsilon, indices);
    indices << int(points.size()) - 1;
    return indices;
}

// Treats the corners as a ring and drops those that lie almost on the line between their
// neighbours. This is needed because simplification keeps the stroke's starting point even when it
// is in the middle of an edge. At least three corners remain.
void mergeCorners(QList<QPointF> &corners, double limit)
{
    if (corners.size() <= 3)
        return;
    for (qsizetype j = 0; j < corners.size() && corners.size() > 3;) {
        const qsizetype k = corners.size();
        const QPointF previous = corners.at((j - 1 + k) % k);
        const QPointF next = corners.at((j + 1) % k);
        // After a removal j stays where it is, because the next corner has moved into its place.
        if (distanceToSegment(corners.at(j), previous, next) < limit)
            corners.removeAt(j);
        else
            ++j;
    }
}

bool rightAngled(const QList<QPointF> &corners)
{
    const qsizetype k = corners.size();
    for (qsizetype j = 0; j < k; ++j) {
        const QPointF a = corners.at((j - 1 + k) % k) - corners.at(j);
        const QPointF b = corners.at((j + 1) % k) - corners.at(j);
        // The lower bound avoids a division by zero when two corners coincide. A cosine within 0.3
        // accepts angles from about 72.5 to 107.5 degrees.
        const double cosine = QPointF::dotProduct(a, b) / std::max(length(a) * length(b), 0.000001);
        if (std::abs(cosine) > 0.3)
            return false;
    }
    return true;
}

QPointF rotated(QPointF p, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return QPointF(c * p.x() - s * p.y(), s * p.x() + c * p.y());
}

// Turns the corners until the first edge is level, takes their bounding box and turns that box
// back. The turning is about the page's origin, which cancels out because both turns use the same
// angle.
QList<QPointF> squaredRectangle(const QList<QPointF> &corners)
{
    const QPointF edge = corners.at(1) - corners.at(0);
    const double angle = std::atan2(edge.y(), edge.x());
    const double quarter = M_PI / 2;
    const double nearest = std::round(angle / quarter) * quarter;
    // An edge at 5 degrees is within the limit of 0 and becomes level; one at 10 degrees keeps its
    // angle.
    const double rotation = std::abs(angle - nearest) < 0.12217304763960307 ? nearest : angle;  // 7 degrees
    QList<QPointF> upright;
    for (const QPointF &corner : corners)
        upright << rotated(corner, -rotation);
    const QRectF box = boundsOf(upright);
    return {rotated(box.topLeft(), rotation), rotated(box.topRight(), rotation), rotated(box.bottomRight(), rotation),
            rotated(box.bottomLeft(), rotation)};
}

// An ellipse with centre (mx, my), its first axis along (cosTheta, sinTheta) and half-axes U and
// V. The residual is the mean relative distance of the points from its outline, 0 being a perfect
// fit.
struct EllipseFit {
    double mx = 0, my = 0, cosTheta = 1, sinTheta = 0, U = 0, V = 0, residual = 0;
};

// The centre is the mean of the points and the tilt is their direction of greatest spread. The
// half-axes are the farthest reach along each axis rather than an average, so one stray point can
// enlarge them.
EllipseFit fitEllipse(const QList<QPointF> &points)
{
    EllipseFit fit;
    const double n = double(points.size());
    for (const QPointF &p : points) {
        fit.mx += p.x();
        fit.my += p.y();
    }
    fit.mx /= n;
    fit.my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (const QPointF &p : points) {
        const double dx = p.x() - fit.mx, dy = p.y() - fit.my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double theta = 0.5 * std::atan2(2 * sxy, sxx - syy);
    fit.cosTheta = std::cos(theta);
    fit.sinTheta = std::sin(theta);
    QList<QPointF> uv;
    for (const QPointF &p : points) {
        const double dx = p.x() - fit.mx, dy = p.y() - fit.my;
        const QPointF local(fit.cosTheta * dx + fit.sinTheta * dy, -fit.sinTheta * dx + fit.cosTheta * dy);
        uv << local;
        fit.U = std::max(fit.U, std::abs(local.x()));
        fit.V = std::max(fit.V, std::abs(local.y()));
    }
    // Half-axes below 1 pixel count as 1 here, so a flat stroke does not divide by zero.
    const double uScale = std::max(fit.U, 1.0);
    const double vScale = fit.V > 1 ? fit.V : 1.0;
    // Each point is scaled to a unit circle. The points of an upright square average about 0.15,
    // well above the 0.06 allowed for four corners.
    for (const QPointF &local : uv)
        fit.residual += std::abs(std::hypot(local.x() / uScale, local.y() / vScale) - 1);
    fit.residual /= n;
    return fit;
}

// Gives 96 points without repeating the first; the caller closes the outline. A circle takes the
// mean of the half-axes, so 100 and 95 become a radius of 97.5.
QList<QPointF> ellipsePoints(const EllipseFit &fit, bool circle)
{
    QList<QPointF> points;
    const double radius = (fit.U + fit.V) / 2;
    for (int i = 0; i < 96; ++i) {
        const double t = 2 * M_PI * i / 96;
        if (circle)
            points << QPointF(fit.mx + radius * std::cos(t), fit.my + radius * std::sin(t));
        else
            points << QPointF(fit.mx + fit.U * std::cos(t) * fit.cosTheta - fit.V * std::sin(t) * fit.sinTheta,
                              fit.my + fit.U * std::cos(t) * fit.sinTheta + fit.V * std::sin(t) * fit.cosTheta);
    }
    return points;
}

void setKind(QString *kind, const char *name)
{
    if (kind)
        *kind = QLatin1String(name);
}

void recogniseClosed(const QList<QPointF> &positions, double D, float pressure, QString *kind, QList<InkPoint> &out)
{
    QList<QPointF> closed = positions;
    // Moving the end onto the start closes the loop for simplification. With both ends equal, the
    // first split falls at the point farthest from the start.
    closed.last() = closed.first();
    QList<QPointF> corners = pointsAt(closed, keptIndices(closed, 0.07 * D));
    if (corners.size() > 1 && length(corners.first() - corners.last()) < 0.1 * D)
        corners.removeLast();
    mergeCorners(corners, 0.06 * D);

    const EllipseFit fit = fitEllipse(positions);
    const double d = fit.residual;
    const qsizetype k = corners.size();
    QList<QPointF> shape;
    bool ellipse = false;
    if (k == 3) {
        ellipse = d <= 0.06;
        if (!ellipse) {
            setKind(kind, "triangle");
            shape = corners;
        }
    } else if (k == 4) {
        ellipse = d <= 0.06;
        if (!ellipse && rightAngled(corners)) {
            setKind(kind, "rectangle");
            shape = squaredRectangle(corners);
        } else if (!ellipse) {
            setKind(kind, "polygon");
            shape = corners;
        }
    } else {
        // Round strokes usually simplify to more than four corners, so the ellipse limit is looser
        // here. Without a fit, 5 to 8 corners make a polygon and any other number gives no shape.
        ellipse = d < 0.14;
        if (!ellipse && k >= 5 && k <= 8) {
            setKind(kind, "polygon");
            shape = corners;
        }
    }
    if (ellipse) {
        // Half-axes of 100 and 95 make a circle, as 12 > 5; 150 and 70 do not, as 18 < 80.
        const bool circle = kind && std::max(fit.U, fit.V) * 0.12 > std::abs(fit.U - fit.V);
        setKind(kind, circle ? "circle" : "ellipse");
        shape = ellipsePoints(fit, circle);
    }
    if (!shape.isEmpty())
        out = polylineToInk(shape, true, pressure);
}

void recogniseOpen(const QList<QPointF> &positions, double D, double L, float pressure, QString *kind,
                   QList<InkPoint> &out)
{
    // A stroke 300 pixels long may stray by less than 13.5 pixels and still be a line; short
    // strokes get 5.
    const double tolerance = std::max(0.045 * L, 5.0);
    double deviation = 0;
    for (const QPointF &p : positions)
        deviation = std::max(deviation, distanceToSegment(p, positions.first(), positions.last()));
    if (deviation < tolerance) {
        setKind(kind, "line");
        out = polylineToInk({positions.first(), positions.last()}, false, pressure);
        return;
    }
    const QList<int> indices = keptIndices(positions, 0.05 * D);
    // Six points are five segments; anything more detailed is not taken for a shape.
    if (indices.size() > 6)
        return;
    setKind(kind, "lines");
    out = polylineToInk(pointsAt(positions, indices), false, pressure);
}

}  // namespace

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double squared = QPointF::dotProduct(ab, ab);
    // A segment without length has no direction to project on, so the distance to its point is
    // used.
    if (squared < 1e-9)
        return length(p - a);
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / squared, 0.0, 1.0);
    return length(p - (a + t * ab));
}

void simplifyPolyline(const QList<QPointF> &points, int start, int end, double epsilon, QList<int> &indices)
{
    while (end - start >= 2) {
        int farthest = start + 1;
        double greatest = -1;
        for (int i = start + 1; i < end; ++i) {
            const double distance = distanceToSegment(points.at(i), points.at(start), points.at(end));
            if (distance > greatest) {
                greatest = distance;
                farthest = i;
            }
        }
        if (!(greatest > epsilon))
            return;
        // The left part is finished before farthest is appended, and the loop then goes on with
        // the right part; this is what keeps the indices increasing.
        simplifyPolyline(points, start, farthest, epsilon, indices);
        indices << farthest;
        start = farthest;
    }
}

QList<InkPoint> polylineToInk(const QList<QPointF> &points, bool closed, float pressure)
{
    QList<QPointF> path = points;
    if (closed && !path.isEmpty())
        path << path.first();
    QList<InkPoint> ink;
    const auto add = [&](QPointF p) { ink.append({float(p.x()), float(p.y()), pressure}); };
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QPointF a = path.at(i), b = path.at(i + 1);
        // Rounded down, so 300 pixels give 75 steps of 4, and an edge shorter than 8 pixels is a
        // single step. Each edge leaves out its end, which the next edge or the final add
        // supplies.
        const int steps = std::max(int(std::floor(length(b - a) * 0.25)), 1);
        for (int j = 0; j < steps; ++j)
            add(a + (double(j) / steps) * (b - a));
    }
    if (!path.isEmpty())
        add(path.last());
    return ink;
}

void recogniseShape(const QList<InkPoint> &points, QString *kind, QList<InkPoint> &out)
{
    if (kind)
        kind->clear();
    // The output is emptied before the points are read, so the two must not be the same list.
    out.clear();
    const qsizetype n = points.size();
    if (n <= 3)
        return;
    QList<QPointF> positions;
    float pressureSum = 0;
    for (const InkPoint &p : points) {
        positions << QPointF(p.x, p.y);
        pressureSum += p.pressure;
    }
    const double D = diagonal(boundsOf(positions));
    if (D < 12)
        return;
    double L = 0;
    for (qsizetype i = 1; i < n; ++i)
        L += length(positions.at(i) - positions.at(i - 1));
    const double gap = length(positions.last() - positions.first());
    const float pressure = pressureSum / float(n);
    // The ends must nearly meet, and the length must exceed 1.8 diagonals, which keeps short
    // straight strokes out. A square of side 200 has a length of 800 against a diagonal of 283. A
    // stroke refused as closed is not tried again as open.
    if (gap < std::max(14.0, 0.15 * L) && 1.8 * D < L)
        recogniseClosed(positions, D, pressure, kind, out);
    else
        recogniseOpen(positions, D, L, pressure, kind, out);
}

}  // namespace notebook
