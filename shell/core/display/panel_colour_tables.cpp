/*
 * Builds the lookup tables by turning each 15-bit index back into a colour and packing or snapping
 * it, then applies them to picture rows. The Table constructor inspects the entries once and
 * records whether they equal the plain arithmetic; writeRows reads that flag to choose between
 * plainRows, which computes the values, and tableRows, which looks them up. Both public writers
 * describe their pixels as a Rows value and hand it to writeRows. isColourful uses no table: it
 * samples the picture itself.
 */
#include "shell/core/display/panel_colour_tables.h"

#include <QColor>
#include <QtEndian>

#include <algorithm>
#include <utility>

#include "shell/core/display/vector_state.h"

namespace panelcolour {

namespace {

struct Rgb {
    int r, g, b;
};

Rgb colourOfIndex(int index)
{
    // Rounding down, 31 becomes 255 and 18 becomes 148. The shift by three in pack gets the same
    // five bits back (148 >> 3 is 18), so the plain table keeps its values distinct.
    return {(index >> 10) * 255 / 31, ((index >> 5) & 31) * 255 / 31, (index & 31) * 255 / 31};
}

double luma(const Rgb &c)
{
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

std::uint16_t pack(const Rgb &c)
{
    return std::uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

int roundChannel(double value)
{
    // Vivid channels can leave the range: pure red gives about 309 for red and -23 for blue, which
    // end as 255 and 0.
    return std::clamp(int(value + 0.5), 0, 255);
}

Rgb vivified(const Rgb &c)
{
    if (c.r == c.g && c.g == c.b)
        return c;
    const double y = luma(c);
    // Red and blue move 1.3 times as far from the luma, and green is solved from the luma formula
    // so that y stays the same before rounding and clamping. For example (205, 98, 98) has y of
    // about 130 and becomes (228, 88, 88).
    const double b = y + 1.3 * (c.b - y);
    const double r = y + 1.3 * (c.r - y);
    const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
    return {roundChannel(r), roundChannel(g), roundChannel(b)};
}

std::uint16_t posterised(const Rgb &c)
{
    int hue = 0, saturation = 0, value = 0;
    QColor(c.r, c.g, c.b).getHsv(&hue, &saturation, &value);
    // QColor reports hue -1 for a grey, which the first hue test would take for red; the
    // saturation test keeps greys out, as their saturation is 0.
    if (saturation >= 60 && value >= 60) {
        if (hue < 15 || hue >= 330)
            return 0xF800;
        if (hue < 40)
            return 0xE360;
        if (hue < 70)
            return 0xFFE0;
        if (hue < 160)
            return 0x07E0;
        if (hue < 200)
            return 0x07FF;
        if (hue < 260)
            return 0x001F;
        return 0xF81F;
    }
    return luma(c) < 150 ? 0x0000 : 0xFFFF;
}

// The colour of an index with its bits where a 32-bit pixel has them.
std::uint32_t pixelOfIndex(std::size_t index)
{
    return std::uint32_t(((index >> 10) << 19) | (((index >> 5) & 31) << 11) | ((index & 31) << 3));
}

}  // namespace

Table::Table(std::vector<std::uint16_t> entries) : entries_(std::move(entries))
{
    // Entries of any other count leave both flags false, so such a table is never replaced by
    // arithmetic.
    if (entries_.size() != std::size_t(tableSize))
        return;
    plain_ = true;
    std::vector<bool> seen(65536);
    distinct_ = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        plain_ = plain_ && entries_[i] == plainPanelValue(pixelOfIndex(i));
        // The lookup in seen has to come before the entry is marked, or each value would count as
        // its own duplicate.
        distinct_ = distinct_ && !seen[entries_[i]];
        seen[entries_[i]] = true;
    }
}

Table buildPanelTable(bool vivid)
{
    std::vector<std::uint16_t> table(tableSize);
    for (int i = 0; i < tableSize; ++i) {
        const Rgb c = colourOfIndex(i);
        table[i] = pack(vivid ? vivified(c) : c);
    }
    return Table(std::move(table));
}

Table buildFlatTable(bool boost, const Table &panelTable)
{
    // The copy carries its flags along, so a plain panel table is still written by arithmetic.
    if (!boost)
        return panelTable;
    std::vector<std::uint16_t> table(tableSize);
    for (int i = 0; i < tableSize; ++i)
        table[i] = posterised(colourOfIndex(i));
    return Table(std::move(table));
}

namespace {

// Rows of 32-bit pixels and the panel rows they become.
struct Rows {
    const uchar *source;
    std::size_t sourceStride;  // bytes
    std::uint16_t *target;
    std::size_t targetStride;  // pixels
    int width;
    int height;

    const QRgb *sourceRow(int y) const
    {
        return reinterpret_cast<const QRgb *>(source + std::size_t(y) * sourceStride);
    }
    std::uint16_t *targetRow(int y) const { return target + std::size_t(y) * targetStride; }
};

// Kept apart and free of aliasing doubts so the compiler vectorises them.
inline void plainRow(const QRgb *__restrict source, std::uint16_t *__restrict target, int count)
{
    for (int x = 0; x < count; ++x)
        target[x] = qToLittleEndian(plainPanelValue(source[x]));
}

inline void tableRow(const QRgb *__restrict source, std::uint16_t *__restrict target, int count,
                     const std::uint16_t *table)
{
    // The index can be anything up to 32767 and is not checked here, so the table must have all
    // its entries.
    for (int x = 0; x < count; ++x)
        target[x] = qToLittleEndian(table[tableIndex(source[x])]);
}

// The loop over the rows inside, so that a small area costs one call.
VESK_VECTOR_CLONES void plainRows(const Rows &rows)
{
    for (int y = 0; y < rows.height; ++y)
        plainRow(rows.sourceRow(y), rows.targetRow(y), rows.width);
}

VESK_VECTOR_CLONES void tableRows(const Rows &rows, const std::uint16_t *table)
{
    for (int y = 0; y < rows.height; ++y)
        tableRow(rows.sourceRow(y), rows.targetRow(y), rows.width, table);
}

void writeRows(const Rows &rows, const Table &table)
{
    if (table.plain())
        plainRows(rows);
    else
        tableRows(rows, table.data());
}

}  // namespace

void writePanelRow(const QRgb *source, std::uint16_t *target, int count, const Table &table)
{
    // With a height of 1 just row 0 is addressed, so both strides can be 0.
    writeRows({reinterpret_cast<const uchar *>(source), 0, target, 0, count, 1}, table);
}

void writePanelPixels(const QImage &image, const QRect &area, const Table &table, std::uint16_t *target,
                      int targetStride)
{
    vectorstate::clearUpperHalves();
    if (area.isEmpty())
        return;
    // Only the source is moved to the area's corner, as target already points at its own. The area
    // is not clipped, so it must lie inside the image.
    writeRows({image.constScanLine(area.top()) + std::size_t(area.left()) * sizeof(QRgb),
               std::size_t(image.bytesPerLine()), target, std::size_t(targetStride), area.width(), area.height()},
              table);
}

namespace {

// Every second pixel of every second row: a whole sampled row in one loop
// the compiler vectorises, leaving at the first row with colour.
VESK_VECTOR_CLONES bool anySampleColoured(const uchar *first, std::size_t stride, int width, int height)
{
    for (int y = 0; y < height; y += 2) {
        const QRgb *row = reinterpret_cast<const QRgb *>(first + std::size_t(y) * stride);
        std::uint32_t found = 0;
        for (int x = 0; x < width; x += 2)
            found |= std::uint32_t(isColouredPixel(row[x]));
        if (found)
            return true;
    }
    return false;
}

}  // namespace

bool isColourful(const QImage &image, const QRect &rect)
{
    vectorstate::clearUpperHalves();
    // Clipping comes first, so the sampling grid starts at the clipped corner: (-1, -1, 10, 10)
    // becomes (0, 0, 9, 9) and pixel (0, 0) is sampled.
    const QRect area = rect & image.rect();
    if (area.isEmpty())
        return false;
    return anySampleColoured(image.constScanLine(area.top()) + std::size_t(area.left()) * sizeof(QRgb),
                             std::size_t(image.bytesPerLine()), area.width(), area.height());
}

}  // namespace panelcolour
