/*
 * Finds which rows of a new RGBA picture differ from the copy kept of the last one, and moves just
 * those to the screen as 16-bit pixels. Present drives it: the first call converts everything and
 * asks for a full update, while later calls run changedBands, convert each band, copy it into
 * prev_, and then choose between one full update and a partial update per band. Row counts are
 * clamped to what the buffers hold, so a short picture is handled up to its last whole row.
 */
#include "newsleaf/cmd/newsleaf/fb_display.h"

#include <algorithm>
#include <cstring>

namespace newsleaf {
namespace {

// Whole rows of width pixels at bytesPerPixel that bytes holds, at most height.
int rowsIn(std::size_t bytes, int width, int bytesPerPixel, int height)
{
    if (width <= 0)
        return 0;
    // A partial last row is dropped: 100 bytes at width 4 and 4 bytes per pixel give 100 / 16 = 6
    // rows. A negative height counts as 0.
    return int(std::min<std::size_t>(std::size_t(std::max(height, 0)), bytes / (std::size_t(width) * bytesPerPixel)));
}

}  // namespace

Changes changedBands(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> picture, int width,
                     int height)
{
    Changes changes;
    const std::size_t rowBytes = std::size_t(std::max(width, 0)) * 4;
    const int rows = std::min(rowsIn(previous.size(), width, 4, height), rowsIn(picture.size(), width, 4, height));
    for (int row = 0; row < rows; ++row) {
        const std::size_t at = std::size_t(row) * rowBytes;
        if (std::memcmp(previous.data() + at, picture.data() + at, rowBytes) == 0)
            continue;
        ++changes.changedRows;
        // end is one past the last changed row, so after row 10 (end 11) row 26 gives 15 and
        // joins, while row 27 gives 16 and opens a new band.
        if (!changes.bands.empty() && row - changes.bands.back().end < bandJoinGap)
            changes.bands.back().end = row + 1;
        else
            changes.bands.push_back({row, row + 1});
    }
    return changes;
}

// The integer division rounds the limit down: height 1696 gives 93280 / 100 = 932, so 932 rows
// stay partial and 933 go whole.
bool wantsWholeScreen(int changedRows, int height) { return changedRows > height * 55 / 100; }

void convertRows(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> screen, int width, int first, int end)
{
    end = std::min({end, rowsIn(rgba.size(), width, 4, end), rowsIn(screen.size(), width, 2, end)});
    if (first >= end)
        return;
    const std::size_t from = std::size_t(first) * width, to = std::size_t(end) * width;
    const std::uint8_t *in = rgba.data() + from * 4;
    std::uint8_t *out = screen.data() + from * 2;
    for (std::size_t p = from; p < to; ++p, in += 4, out += 2) {
        const unsigned red = in[0], green = in[1], blue = in[2];
        // The cast keeps only green's lower three of six bits beside blue's five. For 0x12, 0x34,
        // 0x56 this is 0x1A0 | 0x0A, cut to 0xAA, and the next byte is 0x10 | 0x01 = 0x11.
        out[0] = static_cast<std::uint8_t>(((green >> 2) << 5) | (blue >> 3));
        out[1] = static_cast<std::uint8_t>((red & 0xF8) | (green >> 5));
    }
}

FbDisplay::FbDisplay(qtfb::Screen &screen, int width, int height) : fb_(screen), width_(width), height_(height) {}

// Leaves prev_ and presented_ alone, so the next Present still compares with the last picture.
void FbDisplay::DeepRefresh() { (void)fb_.RequestFullRefresh(); }

void FbDisplay::Present(const app::Picture &picture)
{
    if (!presented_) {
        presented_ = true;
        // The copy keeps the length of this first picture for good, so it also limits how many
        // rows later calls compare.
        prev_.assign(picture.rgba.begin(), picture.rgba.end());
        convertRows(picture.rgba, fb_.Shm(), width_, 0, height_);
        (void)fb_.FullUpdate();
        return;
    }
    const Changes changes = changedBands(prev_, picture.rgba, width_, height_);
    if (changes.bands.empty())
        return;
    // Outside the bands the rows are equal already, so only the bands need
    // copying to make the previous picture this one.
    const std::size_t rowBytes = std::size_t(width_) * 4;
    for (const Band &band : changes.bands) {
        convertRows(picture.rgba, fb_.Shm(), width_, band.first, band.end);
        std::memcpy(prev_.data() + band.first * rowBytes, picture.rgba.data() + band.first * rowBytes,
                    (band.end - band.first) * rowBytes);
    }
    // Gap rows taken into a band do not count here, so a tall band with few changed rows still
    // goes as a partial update.
    if (wantsWholeScreen(changes.changedRows, height_)) {
        (void)fb_.FullUpdate();
        return;
    }
    for (const Band &band : changes.bands)
        (void)fb_.PartialUpdate(0, band.first, width_, band.end - band.first);
}

}  // namespace newsleaf
