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

// The table index of a colour: its top five bits of red, green and blue.
inline int tableIndex(QRgb pixel)
{
    return ((qRed(pixel) >> 3) << 10) | ((qGreen(pixel) >> 3) << 5) | (qBlue(pixel) >> 3);
}

// The bits of a 32-bit pixel that make up its table index: two pixels that
// agree in them have the same panel value through any table.
inline constexpr std::uint32_t indexBits = 0x00F8F8F8;

// The plain conversion by arithmetic: red and blue keep their five bits,
// green's five bits widen to six as 255 / 31 scaling gives them (the low
// bit is set from green 144 on, the 18th step), which is green5 * 527 / 256
// rounded down: one high-half multiply of the bits in place. In 16-bit
// pieces of the pixel (red and green; green and blue), which vectorise
// twice as wide.
inline std::uint16_t plainPanelValue(std::uint32_t pixel)
{
    const std::uint16_t redGreen = std::uint16_t(pixel >> 8), greenBlue = std::uint16_t(pixel);
    const std::uint16_t green5 = greenBlue & 0xF800;
    const std::uint16_t green = std::uint16_t((std::uint32_t(green5) * std::uint32_t(std::uint16_t(2108))) >> 16);
    return std::uint16_t((redGreen & 0xF800) | (green & 0x07E0) | ((greenBlue >> 3) & 31));
}

// A conversion table, with what it lets the frame code do without looking
// entries up.
class Table {
public:
    using const_iterator = std::vector<std::uint16_t>::const_iterator;
    using iterator = const_iterator;

    Table() = default;
    explicit Table(std::vector<std::uint16_t> entries);

    std::uint16_t operator[](std::size_t index) const { return entries_[index]; }
    std::size_t size() const { return entries_.size(); }
    const std::uint16_t *data() const { return entries_.data(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool operator==(const Table &other) const { return entries_ == other.entries_; }

    // Every entry is plainPanelValue of its index.
    bool plain() const { return plain_; }
    // No two indices share a value: equal panel values mean equal indices.
    bool distinct() const { return distinct_; }

private:
    std::vector<std::uint16_t> entries_;
    bool plain_ = false;
    bool distinct_ = false;
};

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
// Converts count pixels of one row the same way.
void writePanelRow(const QRgb *source, std::uint16_t *target, int count, const Table &table);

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
