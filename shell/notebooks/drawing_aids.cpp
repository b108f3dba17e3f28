/*
 * Finds the line a stroke is held to, along a ruler's edge or in a perspective direction, and
 * moves points onto it. No state is kept: rulerCapture returns a lock that projectOnLine can apply
 * to sample after sample, while perspectiveDirection returns just a direction.
 */
#include "shell/notebooks/drawing_aids.h"

#include <QList>

#include <cmath>
#include <numbers>

namespace notebook {

namespace {

constexpr double kReachBeyondEnds = 40;
constexpr double kCaptureItemPixels = 60;

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

}  // namespace

// Relies on dir having length 1; otherwise the distance along the line would be scaled by the
// square of its length.
QPointF projectOnLine(QPointF p, const LineLock &lock)
{
    return lock.origin + dot(p - lock.origin, lock.dir) * lock.dir;
}

std::optional<LineLock> rulerCapture(const Ruler &ruler, QPointF p, double itemPixel, double strokeWidth)
{
    const QPointF d = p - ruler.centre;
    const double c = std::cos(ruler.angle);
    const double s = std::sin(ruler.angle);
    const double along = std::abs(c * d.x() + s * d.y());
    if (along >= ruler.length / 2 + kReachBeyondEnds)
        return std::nullopt;
    // Signed distance from the centre line; its sign picks the edge, and exactly 0 counts as
    // positive.
    const double across = -s * d.x() + c * d.y();
    const double side = across < 0 ? -1 : 1;
    const double edge = side * Ruler::halfWidth;
    // Measured from the chosen edge: with itemPixel 1 the limit is 45 + 105 = 150 from the centre
    // line.
    if (std::abs(across - edge) >= Ruler::halfWidth + kCaptureItemPixels * itemPixel)
        return std::nullopt;
    const double offset = edge + side * strokeWidth * 0.5;
    return LineLock{ruler.centre + offset * QPointF(-s, c), QPointF(c, s)};
}

QPointF perspectiveDirection(QPointF first, QPointF p, int mode, QPointF vanishing1, QPointF vanishing2)
{
    QList<QPointF> candidates{{0, 1}};
    if (mode == 1)
        candidates.append({1, 0});
    QList<QPointF> points{vanishing1};
    if (mode >= 2)
        points.append(vanishing2);
    for (QPointF v : points) {
        const QPointF d = v - first;
        const double length = std::hypot(d.x(), d.y());
        // A vanishing point this close gives no stable direction, and at distance zero the
        // division would fail.
        if (length > 1)
            candidates.append(d / length);
    }
    const double theta = std::atan2(p.y() - first.y(), p.x() - first.x());
    QPointF best = candidates.first();
    double bestDifference = 10;
    for (QPointF candidate : std::as_const(candidates)) {
        // Compares lines, not arrows: a difference of 170 degrees becomes 10, so strokes may run
        // either way.
        double difference = std::fmod(std::abs(theta - std::atan2(candidate.y(), candidate.x())), std::numbers::pi);
        difference = std::min(difference, std::numbers::pi - difference);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = candidate;
        }
    }
    return best;
}

}  // namespace notebook
