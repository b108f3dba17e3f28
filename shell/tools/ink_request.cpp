/*
 * Turns flat lists of x and y numbers into nested JSON arrays, with one running time shared by the
 * strokes of a call.
 */
#include "shell/tools/ink_request.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ink_request {

qint32 coordinate(double value)
{
    constexpr double low = std::numeric_limits<qint32>::min();
    constexpr double high = std::numeric_limits<qint32>::max();
    // std::clamp would hand NaN back unchanged, and converting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return qint32(std::round(std::clamp(value, low, high)));
}

QJsonArray strokes(const QVariantList &strokes)
{
    constexpr qint64 kPointStep = 10;
    constexpr qint64 kStrokeGap = 300;
    QJsonArray ink;
    qint64 t = 0;
    for (const QVariant &stroke : strokes) {
        const QVariantList numbers = stroke.toList();
        QJsonArray xs, ys, ts;
        for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
            xs.append(coordinate(numbers[i].toDouble()));
            ys.append(coordinate(numbers[i + 1].toDouble()));
            ts.append(t);
            t += kPointStep;
        }
        if (xs.isEmpty())
            continue;
        ink.append(QJsonArray{xs, ys, ts});
        // t already stands one step past the last point: after points at 0, 10 and 20 it is 30, so
        // the next stroke starts at 330.
        t += kStrokeGap;
    }
    return ink;
}

}  // namespace ink_request
