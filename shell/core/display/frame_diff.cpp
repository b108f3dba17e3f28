#include "shell/core/display/frame_diff.h"

#include <algorithm>
#include <cstring>

#include "shell/core/display/vector_state.h"

namespace {

// Pixels are scanned in blocks of this many: a block whose pixels all agree
// in their index bits is passed over with one test, in a loop the compiler
// vectorises; only a block with a candidate is looked at pixel by pixel.
constexpr int block = 16;

bool blockDiffers(const QRgb *__restrict old, const QRgb *__restrict now)
{
    std::uint32_t differs = 0;
    for (int x = 0; x < block; ++x)
        differs |= (old[x] ^ now[x]) & panelcolour::indexBits;
    return differs != 0;
}

// Pixels that differ in their index bits may still share a panel value
// through a table that maps several indices to one value.
bool differentPanelValue(QRgb a, QRgb b, const panelcolour::Table &table)
{
    if (((a ^ b) & panelcolour::indexBits) == 0)
        return false;
    return table.distinct() || table[panelcolour::tableIndex(a)] != table[panelcolour::tableIndex(b)];
}

// The first column in [from, to) whose panel values differ, or to.
VESK_VECTOR_CLONES int firstDifference(const QRgb *old, const QRgb *now, int from, int to,
                                       const panelcolour::Table &table)
{
    int x = from;
    while (x < to) {
        while (x + block <= to && !blockDiffers(old + x, now + x))
            x += block;
        for (const int end = std::min(to, x + block); x < end; ++x) {
            if (differentPanelValue(old[x], now[x], table))
                return x;
        }
    }
    return to;
}

// The last column in [from, to) whose panel values differ, or from - 1.
VESK_VECTOR_CLONES int lastDifference(const QRgb *old, const QRgb *now, int from, int to,
                                      const panelcolour::Table &table)
{
    int x = to;  // one past the columns still to look at
    while (x > from) {
        while (x - block >= from && !blockDiffers(old + x - block, now + x - block))
            x -= block;
        for (const int end = std::max(from, x - block); x > end; --x) {
            if (differentPanelValue(old[x - 1], now[x - 1], table))
                return x - 1;
        }
    }
    return from - 1;
}

// Whether a pixel may have turned from dark to light, by a test far cheaper
// than both weighted brightnesses: the weights add up to 32, so a dark pixel
// (at most 3519) has a channel of at most 109 and a light one (at least
// 171 * 32) a channel of at least 171. Such a pixel has a channel's top bit
// clear before and one set after.
constexpr std::uint32_t topBits = 0x00808080;

// Zero where a pixel may have turned from dark to light, all ones elsewhere:
// every channel's top bit set before, or none after.
inline std::uint32_t cannotHaveLightened(QRgb old, QRgb now)
{
    return ((old & topBits) == topBits) | ((now & topBits) == 0) ? ~0u : 0u;
}

// What one forward pass over a changed row finds from its first changed
// column on: the last column whose index bits differ, and whether a pixel
// may have turned from dark to light. Past that last column no pixel can
// have: its channels moved by less than 8, its brightness by less than 256.
struct RowScan {
    int last = -1;
    bool mayHaveLightened = false;
};

// In stretches of this many pixels, each one loop the compiler vectorises;
// the last column is then looked for in the last stretch with a difference.
// Forward only, so the processor's prefetching keeps ahead of a row that is
// not in the cache.
constexpr int stretch = 64;

VESK_VECTOR_CLONES RowScan scanFrom(const QRgb *__restrict old, const QRgb *__restrict now, int from, int to)
{
    int lastStretch = from;
    std::uint32_t unlightened = ~0u;
    for (int start = from; start < to; start += stretch) {
        const int end = std::min(to, start + stretch);
        std::uint32_t differs = 0, none = ~0u;
        for (int x = start; x < end; ++x) {
            differs |= (old[x] ^ now[x]) & panelcolour::indexBits;
            none &= cannotHaveLightened(old[x], now[x]);
        }
        unlightened &= none;
        if (differs)
            lastStretch = start;
    }
    RowScan scan;
    scan.mayHaveLightened = unlightened != ~0u;
    for (int x = std::min(to, lastStretch + stretch) - 1; x >= lastStretch; --x) {
        if ((old[x] ^ now[x]) & panelcolour::indexBits) {
            scan.last = x;
            break;
        }
    }
    return scan;
}

// weightedBrightness in 16-bit arithmetic (it is at most 8160), which the
// compiler vectorises twice as wide.
inline std::uint16_t brightness16(QRgb pixel)
{
    const std::uint16_t red = std::uint16_t(pixel >> 16) & 255, greenBlue = std::uint16_t(pixel);
    return std::uint16_t(16 * (greenBlue >> 8) + 11 * red + 5 * (greenBlue & 255));
}

// Whether a pixel of the count columns was dark and is now light: weighted
// brightness at most 3519 before, and at least 171 * 32 after.
VESK_VECTOR_CLONES bool lightenedIn(const QRgb *__restrict old, const QRgb *__restrict now, int count)
{
    std::uint16_t found = 0;
    for (int x = 0; x < count; ++x)
        found |= std::uint16_t(brightness16(old[x]) <= 3519) & std::uint16_t(brightness16(now[x]) >= 171 * 32);
    return found != 0;
}

}  // namespace

QRect FrameDiff::bounds() const
{
    if (!changed())
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

const QRgb *rowOf(const QImage &image, int y, int x)
{
    return reinterpret_cast<const QRgb *>(image.constScanLine(y)) + x;
}

// Columns from..to of row y of after into output.
void writeSpan(const QImage &after, int y, int from, int to, PanelOutput &output)
{
    panelcolour::writePanelRow(rowOf(after, y, from), output.pixels + std::size_t(y) * output.stride + from,
                               to - from + 1, *output.table);
    output.first[std::size_t(y)] = from;
    output.last[std::size_t(y)] = to;
}

FrameDiff compare(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table,
                  PanelOutput *output)
{
    vectorstate::clearUpperHalves();
    FrameDiff diff;
    const int rows = area.height();
    const int columns = area.width();
    diff.first.assign(std::size_t(std::max(rows, 0)), -1);
    diff.last.assign(std::size_t(std::max(rows, 0)), -1);
    if (output) {
        output->first.assign(diff.first.size(), -1);
        output->last.assign(diff.last.size(), -1);
    }
    for (int y = 0; y < rows; ++y) {
        const QRgb *old = rowOf(before, area.top() + y, area.left());
        const QRgb *now = rowOf(after, y, 0);
        // Most rows of most frames are unchanged: memory speed for them.
        if (std::memcmp(old, now, std::size_t(columns) * sizeof(QRgb)) == 0)
            continue;
        const int first = firstDifference(old, now, 0, columns, table);
        if (first == columns)
            continue;
        // The rest of the row in one forward pass; the table only where it
        // maps several indices to one panel value.
        const RowScan scan = scanFrom(old, now, first, columns);
        const int last = table.distinct() ? scan.last : lastDifference(old, now, first, scan.last + 1, table);
        diff.first[y] = first;
        diff.last[y] = last;
        const int above = diff.bottom;  // the last changed row before this one
        if (diff.top < 0) {
            diff.top = y;
            diff.left = first;
            diff.right = last;
        }
        diff.bottom = y;
        diff.left = std::min(diff.left, first);
        diff.right = std::max(diff.right, last);
        if (!diff.lightened && scan.mayHaveLightened)
            diff.lightened = lightenedIn(old + first, now + first, last - first + 1);
        if (!output)
            continue;
        // The rows since the last change were read a moment ago and are
        // inside the bounds now, as is this one, still in the cache.
        for (int r = above < 0 ? y : above + 1; r <= y; ++r)
            writeSpan(after, r, diff.left, diff.right, *output);
    }
    return diff;
}

}  // namespace

FrameDiff diffFrames(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table)
{
    return compare(before, area, after, table, nullptr);
}

FrameDiff diffFrames(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table,
                     PanelOutput &output)
{
    return compare(before, area, after, table, &output);
}

void writeRemainder(const QImage &after, const QRect &rect, const PanelOutput &output)
{
    vectorstate::clearUpperHalves();
    const auto span = [&](int y, int from, int to) {
        if (from <= to)
            panelcolour::writePanelRow(rowOf(after, y, from), output.pixels + std::size_t(y) * output.stride + from,
                                       to - from + 1, *output.table);
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const bool written = y >= 0 && std::size_t(y) < output.first.size() && output.first[std::size_t(y)] >= 0;
        if (!written) {
            span(y, rect.left(), rect.right());
            continue;
        }
        span(y, rect.left(), output.first[std::size_t(y)] - 1);
        span(y, output.last[std::size_t(y)] + 1, rect.right());
    }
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
