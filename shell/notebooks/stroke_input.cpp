/*
 * Turns one pen sample into a drawing pressure, and judges from a finished stroke's points alone
 * whether it was a scribble. The functions share no state. The scribble test makes two passes: the
 * first measures box and path length, the second counts turns along the box's longer side against
 * a threshold that scales with the stroke.
 */
#include "shell/notebooks/stroke_input.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace notebook {

float strokePressure(const PenSample &sample, const PressureRules &rules, const QString &brush)
{
    if (sample.finger)
        return 1.0f;
    double p = sample.pressure;
    if (rules.curve == 0)
        p = std::pow(p, 0.6);
    else if (rules.curve == 2)
        p = std::pow(p, 1.6);
    const double tilt = std::hypot(sample.tiltX, sample.tiltY);
    // At pressure 0.5 and tilt 0.6 the factor is 1 + 0.25 * 2.2 = 1.55, giving 0.775.
    if (rules.tiltShade && brush == QLatin1String("pencil") && tilt > 0.35)
        p *= 1 + (tilt - 0.35) * 2.2;
    // A NaN from the device must not reach the page file either.
    if (!(p >= 0.02))
        return 0.02f;
    return float(std::min(p, 1.0));
}

bool isScratch(const QList<InkPoint> &points, QSize pageSize)
{
    if (points.size() <= 13)
        return false;
    QRectF box;
    double length = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The union ignores a null rectangle, so each point needs some size to count.
        box |= QRectF(points[i].x, points[i].y, 0.01, 0.01);
        if (i > 0)
            length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    }
    const double extent = std::max(box.width(), box.height());
    if (extent < 20 || extent > std::max(pageSize.width(), pageSize.height()) / 2.0)
        return false;

    const bool alongX = box.width() >= box.height();
    int reversals = 0;
    int direction = 0;
    double run = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const double step = alongX ? points[i].x - points[i - 1].x : points[i].y - points[i - 1].y;
        // Smaller steps neither turn the run nor lengthen it.
        if (std::abs(step) < 0.5)
            continue;
        const int sign = step > 0 ? 1 : -1;
        if (sign != direction) {
            // The first direction only starts a run; a turn counts by the length of the run it
            // ends.
            if (direction != 0 && run > extent / 4)
                ++reversals;
            direction = sign;
            run = 0;
        }
        run += std::abs(step);
    }
    return reversals > 4 && length > 4.5 * extent;
}

}  // namespace notebook
