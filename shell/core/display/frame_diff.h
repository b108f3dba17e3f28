#pragma once
// What changed between the picture the panel is believed to show and a new
// one: per row the first and last column whose panel value differs, their
// bounds, and whether dark content became light (which leaves ghosts on
// e-ink unless refreshed in colour mode).
#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "shell/core/display/panel_colour_tables.h"

struct FrameDiff {
    // Per row of the compared area: first and last changed column, or -1.
    std::vector<int> first;
    std::vector<int> last;
    bool lightened = false;

    // Bounds of the change in area coordinates; null when nothing changed.
    QRect bounds() const;
    bool changed() const { return top >= 0; }

    // Bounds in area coordinates, -1 when nothing changed.
    int top = -1;
    int bottom = -1;
    int left = -1;
    int right = -1;
};

// Compares area of before with after, whose top-left pixel belongs at the
// area's top-left corner (after has the area's size). Both 32-bit RGB. Two
// pixels are equal when identical or when the table gives both the same
// panel value.
FrameDiff diffFrames(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table);

// Where a comparison writes the new pixels of the change in RGB565 while
// they are still in the cache, for a caller that writes the change's bounds
// whatever it decides: from the first changed row on, every row up to a
// changed one, as wide as the change has grown by then, which always lies
// inside the final bounds.
struct PanelOutput {
    const panelcolour::Table *table = nullptr;
    std::uint16_t *pixels = nullptr;  // the panel pixel of the area's top-left corner
    int stride = 0;                   // the panel's row length in pixels
    // Per row of the area: the first and last column written, or -1.
    std::vector<int> first;
    std::vector<int> last;
};

// The comparison above, writing into output as it goes.
FrameDiff diffFrames(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table,
                     PanelOutput &output);

// Writes rect (area coordinates, holding the bounds of the comparison that
// filled output) of after into output but for what the comparison wrote.
void writeRemainder(const QImage &after, const QRect &rect, const PanelOutput &output);

// A change spread over many rows with a long enough run of unchanged rows
// inside is better shown as two smaller updates: the parts above and below
// the first longest run, each as wide as its own rows. Nothing when the
// longest run is shorter than minRun. Rectangles in area coordinates.
std::optional<std::pair<QRect, QRect>> splitAtQuietRun(const FrameDiff &diff, int minRun);

// Weighted brightness 16 G + 11 R + 5 B, 0..8160.
inline int weightedBrightness(QRgb pixel)
{
    return 16 * qGreen(pixel) + 11 * qRed(pixel) + 5 * qBlue(pixel);
}
inline bool isDark(QRgb pixel)
{
    return weightedBrightness(pixel) <= 3519;
}
inline bool isLight(QRgb pixel)
{
    return weightedBrightness(pixel) / 32 > 170;
}
