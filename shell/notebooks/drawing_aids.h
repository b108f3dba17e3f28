#pragma once
// The ruler and the perspective aid: which line a stroke follows.
#include <QPointF>

#include <optional>

namespace notebook {

// A stroke locked to a line keeps every sample on it.
struct LineLock {
    QPointF origin;
    QPointF dir;  // unit
};

QPointF projectOnLine(QPointF p, const LineLock &lock);

struct Ruler {
    QPointF centre;
    double angle = 0;  // radians
    double length = 0;  // page width x 0.9
    static constexpr double halfWidth = 45;
};

// The edge a stroke starting at p follows: on the pen's side, just outside the
// ruler by half the stroke's width, when p lies along the ruler (its length
// and 40 more) and within 60 item pixels (itemPixel page pixels each) of an
// edge; nothing otherwise.
std::optional<LineLock> rulerCapture(const Ruler &ruler, QPointF p, double itemPixel, double strokeWidth);

// The direction a perspective stroke from first towards p follows: the
// vertical, the horizontal (one vanishing point only) or towards a vanishing
// point, whichever is closest in angle (the first of equals).
QPointF perspectiveDirection(QPointF first, QPointF p, int mode, QPointF vanishing1, QPointF vanishing2);

}  // namespace notebook
