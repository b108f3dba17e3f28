#include "shell/core/display/frame_diff.h"

#include <algorithm>
#include <cstring>

namespace {

bool samePanelValue(QRgb a, QRgb b, const panelcolour::Table &table)
{
    return a == b || table[panelcolour::tableIndex(a)] == table[panelcolour::tableIndex(b)];
}

}  // namespace

QRect FrameDiff::bounds() const
{
    if (!changed())
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

FrameDiff diffFrames(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table)
{
    FrameDiff diff;
    const int rows = area.height();
    const int columns = area.width();
    diff.first.assign(std::size_t(std::max(rows, 0)), -1);
    diff.last.assign(std::size_t(std::max(rows, 0)), -1);
    for (int y = 0; y < rows; ++y) {
        const QRgb *old = reinterpret_cast<const QRgb *>(before.constScanLine(area.top() + y)) + area.left();
        const QRgb *now = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        if (std::memcmp(old, now, std::size_t(columns) * sizeof(QRgb)) == 0)
            continue;
        int first = 0;
        while (first < columns && samePanelValue(old[first], now[first], table))
            ++first;
        if (first == columns)
            continue;
        int last = columns - 1;
        while (last > first && samePanelValue(old[last], now[last], table))
            --last;
        diff.first[y] = first;
        diff.last[y] = last;
        if (diff.top < 0) {
            diff.top = y;
            diff.left = first;
            diff.right = last;
        }
        diff.bottom = y;
        diff.left = std::min(diff.left, first);
        diff.right = std::max(diff.right, last);
        for (int x = first; x <= last && !diff.lightened; ++x)
            diff.lightened = isDark(old[x]) && isLight(now[x]);
    }
    return diff;
}

std::optional<std::pair<QRect, QRect>> splitAtQuietRun(const FrameDiff &diff, int minRun)
{
    if (!diff.changed())
        return std::nullopt;
    int bestStart = -1, bestLength = 0;
    for (int y = diff.top + 1; y < diff.bottom;) {
        if (diff.first[y] >= 0) {
            ++y;
            continue;
        }
        const int start = y;
        while (y < diff.bottom && diff.first[y] < 0)
            ++y;
        if (y - start > bestLength) {
            bestStart = start;
            bestLength = y - start;
        }
    }
    if (bestLength < minRun)
        return std::nullopt;

    const auto part = [&diff](int from, int to) {
        int left = -1, right = -1, top = -1, bottom = -1;
        for (int y = from; y <= to; ++y) {
            if (diff.first[y] < 0)
                continue;
            if (top < 0) {
                top = y;
                left = diff.first[y];
                right = diff.last[y];
            }
            bottom = y;
            left = std::min(left, diff.first[y]);
            right = std::max(right, diff.last[y]);
        }
        return QRect(QPoint(left, top), QPoint(right, bottom));
    };
    return std::make_pair(part(diff.top, bestStart - 1), part(bestStart + bestLength, diff.bottom));
}
