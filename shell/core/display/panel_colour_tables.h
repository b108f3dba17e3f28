#pragma once
// Colour conversion for the e-ink panel: 32768-entry tables from an RGB555
// index of a 24-bit colour to the panel's RGB565 value, and the test for
// whether a region of a picture holds colour worth a colour refresh.
#include <QImage>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace panelcolour {

inline constexpr int tableSize = 32768;
using Table = std::vector<std::uint16_t>;

// The table index of a colour: its top five bits of red, green and blue.
inline int tableIndex(QRgb pixel)
{
    return ((qRed(pixel) >> 3) << 10) | ((qGreen(pixel) >> 3) << 5) | (qBlue(pixel) >> 3);
}

// The plain conversion; with vivid, colours (not greys) get 1.3 times their
// saturation about their luma, which the panel's pale inks need.
Table buildPanelTable(bool vivid);

// With boost, each colour snaps to black, white or one of seven saturated
// panel colours by hue, so small coloured marks stay legible; without it the
// panel table itself.
Table buildFlatTable(bool boost, const Table &panelTable);

// Converts area of a 32-bit RGB image into RGB565 panel pixels through
// table: target points at the panel pixel of the area's top-left corner,
// targetStride is the panel's row length in pixels.
void writePanelPixels(const QImage &image, const QRect &area, const Table &table, std::uint16_t *target,
                      int targetStride);

// Whether any sampled pixel of rect (every second pixel of every second row,
// from its top-left corner) spreads more than 24 between its largest and
// smallest channel. The image must be 32-bit RGB or ARGB.
bool isColourful(const QImage &image, const QRect &rect);

// Channel spread above which a pixel counts as coloured.
inline bool isColouredPixel(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 24;
}

}  // namespace panelcolour
