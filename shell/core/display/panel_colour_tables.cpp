#include "shell/core/display/panel_colour_tables.h"

#include <QColor>
#include <QtEndian>

#include <algorithm>

namespace panelcolour {

namespace {

struct Rgb {
    int r, g, b;
};

Rgb colourOfIndex(int index)
{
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
    return std::clamp(int(value + 0.5), 0, 255);
}

Rgb vivified(const Rgb &c)
{
    if (c.r == c.g && c.g == c.b)
        return c;
    const double y = luma(c);
    const double b = y + 1.3 * (c.b - y);
    const double r = y + 1.3 * (c.r - y);
    const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
    return {roundChannel(r), roundChannel(g), roundChannel(b)};
}

std::uint16_t posterised(const Rgb &c)
{
    int hue = 0, saturation = 0, value = 0;
    QColor(c.r, c.g, c.b).getHsv(&hue, &saturation, &value);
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

}  // namespace

Table buildPanelTable(bool vivid)
{
    Table table(tableSize);
    for (int i = 0; i < tableSize; ++i) {
        const Rgb c = colourOfIndex(i);
        table[i] = pack(vivid ? vivified(c) : c);
    }
    return table;
}

Table buildFlatTable(bool boost, const Table &panelTable)
{
    if (!boost)
        return panelTable;
    Table table(tableSize);
    for (int i = 0; i < tableSize; ++i)
        table[i] = posterised(colourOfIndex(i));
    return table;
}

void writePanelPixels(const QImage &image, const QRect &area, const Table &table, std::uint16_t *target,
                      int targetStride)
{
    for (int y = 0; y < area.height(); ++y) {
        const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(area.top() + y)) + area.left();
        std::uint16_t *row = target + std::size_t(y) * targetStride;
        for (int x = 0; x < area.width(); ++x)
            row[x] = qToLittleEndian(table[tableIndex(source[x])]);
    }
}

bool isColourful(const QImage &image, const QRect &rect)
{
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += 2) {
            if (isColouredPixel(row[x]))
                return true;
        }
    }
    return false;
}

}  // namespace panelcolour
