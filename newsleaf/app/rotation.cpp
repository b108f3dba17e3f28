/*
 * Maps between the portrait panel and the screen drawn in one of four rotations. panelToScreen
 * carries points from panel to screen and turnPicture carries pixels back, so for rotations 1 to 3
 * the two must stay inverses, or touches would miss what is drawn.
 */
#include "newsleaf/app/rotation.h"

#include <cstdlib>
#include <cstring>

namespace newsleaf::app {

Point panelToScreen(Point p, int rotation, int w, int h)
{
    switch (rotation) {
    case 1: return {p.y, w - 1 - p.x};
    case 2: return {w - 1 - p.x, h - 1 - p.y};
    case 3: return {h - 1 - p.y, p.x};
    default: return p;
    }
}

bool isSwipe(int dx, int dy) { return std::abs(dx) > 160 && std::abs(dx) > 2 * std::abs(dy); }

int reportRotation(int report, bool flip)
{
    int rotation = 0;
    switch (report) {
    case 1: rotation = 1; break;
    case 2: rotation = 3; break;
    case 3: rotation = 2; break;
    default: rotation = 0;
    }
    // Swaps 1 and 3, as 4 - 1 = 3 and 4 - 3 = 1.
    if (flip && (rotation == 1 || rotation == 3))
        rotation = 4 - rotation;
    return rotation;
}

std::vector<std::uint8_t> turnPicture(const std::vector<std::uint8_t> &rgba, int w, int h, int rotation)
{
    std::vector<std::uint8_t> out(rgba.size());
    // A quarter turn swaps the sides, so each output row is h pixels long.
    const int outWidth = rotation == 2 ? w : h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx = 0, ty = 0;
            switch (rotation) {
            case 1: tx = h - 1 - y; ty = x; break;
            case 2: tx = w - 1 - x; ty = h - 1 - y; break;
            default: tx = y; ty = w - 1 - x; break;
            }
            std::memcpy(&out[(std::size_t(ty) * outWidth + tx) * 4], &rgba[(std::size_t(y) * w + x) * 4], 4);
        }
    }
    return out;
}

}  // namespace newsleaf::app
