/*
 * Turns pen strokes into a 28 x 28 picture. rasterise first finds the bounds of all points, then
 * maps each point into the grid and passes neighbouring pairs to drawSegment, which inks the
 * pixels near the line. The bounds must be complete before anything is drawn, because scale and
 * centre depend on every stroke. Pixels keep the strongest ink they receive, so the order of
 * strokes does not matter.
 */
#include "shell/tools/ink/ink_raster.h"

#include <algorithm>
#include <cmath>

namespace ink {
namespace {

// Pixels whose centre is within 2.1 - 1.5 = 0.6 of the line get full ink; from 2.1 outwards they
// get none.
constexpr float kPenRadius = 2.1f;
constexpr float kFullInkWidth = 1.5f;  // the fall-off from full ink to none

struct Point {
    float x;
    float y;
};

void drawSegment(Raster &raster, Point from, Point to)
{
    // Coordinates come from the page: ranges are clamped as reals, so a
    // huge or non-finite point never reaches an int conversion.
    if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) || !std::isfinite(to.y))
        return;
    // Gives the rows or columns the pen may touch, with one pixel to spare: 14 to 14 gives 10 to
    // 18. A segment wholly off the grid gets first 28 or last -1, so the loops do not run.
    const auto range = [](float a, float b, int &first, int &last) {
        const float low = std::max(0.0f, std::floor((std::min(a, b) - kPenRadius) - 1.0f));
        const float high = std::min(27.0f, std::ceil((std::max(a, b) + kPenRadius) + 1.0f));
        first = low > 27.0f ? 28 : int(low);
        last = high < 0.0f ? -1 : int(high);
    };
    int firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
    range(from.x, to.x, firstColumn, lastColumn);
    range(from.y, to.y, firstRow, lastRow);

    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    // The lower limit avoids dividing by zero for a dot, where t becomes 0 and the distance is
    // taken from the point itself.
    const float len2 = std::max(dx * dx + dy * dy, 1e-12f);
    for (int row = firstRow; row <= lastRow; ++row) {
        const float py = float(row) + 0.5f;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const float px = float(column) + 0.5f;
            const float t = std::clamp(((px - from.x) * dx + (py - from.y) * dy) / len2, 0.0f, 1.0f);
            const float nearX = from.x + t * dx;
            const float nearY = from.y + t * dy;
            const float d = std::sqrt((px - nearX) * (px - nearX) + (py - nearY) * (py - nearY));
            const float v = std::clamp((kPenRadius - d) / kFullInkWidth, 0.0f, 1.0f);
            float &pixel = raster[std::size_t(row) * 28 + std::size_t(column)];
            // With the old pixel as first argument, std::max keeps it when v is not a number.
            pixel = std::max(pixel, v);
        }
    }
}

}  // namespace

Strokes usableStrokes(Strokes strokes)
{
    std::erase_if(strokes, [](const Stroke &stroke) { return stroke.size() < 2; });
    for (Stroke &stroke : strokes)
        stroke.resize(stroke.size() / 2 * 2);
    return strokes;
}

Raster rasterise(const Strokes &strokes)
{
    Raster raster{};
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    bool anyPoint = false;
    for (const Stroke &stroke : strokes) {
        for (std::size_t k = 0; k + 1 < stroke.size(); k += 2) {
            minX = std::min(minX, stroke[k]);
            maxX = std::max(maxX, stroke[k]);
            minY = std::min(minY, stroke[k + 1]);
            maxY = std::max(maxY, stroke[k + 1]);
            anyPoint = true;
        }
    }
    if (!anyPoint)
        return raster;

    const float span = std::max(maxX - minX, maxY - minY);
    // The limit equals 21.5 / 1e-6 and keeps a single point, whose span is 0, from dividing by
    // zero.
    const float scale = span < 1e-6f ? 2.15e7f : 21.5f / span;
    const float cx = (minX + maxX) * 0.5f;
    const float cy = (minY + maxY) * 0.5f;
    const auto map = [&](const Stroke &stroke, std::size_t k) {
        return Point{std::fmaf(stroke[k] - cx, scale, 14.0f), std::fmaf(stroke[k + 1] - cy, scale, 14.0f)};
    };

    for (const Stroke &stroke : strokes) {
        const std::size_t points = stroke.size() / 2;
        if (points == 1) {
            const Point dot = map(stroke, 0);
            drawSegment(raster, dot, dot);
        }
        for (std::size_t i = 1; i < points; ++i)
            drawSegment(raster, map(stroke, 2 * (i - 1)), map(stroke, 2 * i));
    }
    return raster;
}

}  // namespace ink
