/*
 * Writes straight into the pixel rows of an Image after cutting the work to its edges. Filling and
 * pasting replace pixels and set their fourth byte to 255, while blending changes only the three
 * colours, so an opaque image stays opaque.
 */
#include "newsleaf/ui/canvas.h"

#include <algorithm>
#include <utility>

namespace newsleaf::ui {

void fill(Image &image, int x0, int y0, int x1, int y1, Color color)
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // From here x1 and y1 are exclusive: on an image 100 wide, -10 to 30 becomes 0 to 30 and
    // paints 30 columns.
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, 0, image.width);
    y0 = std::clamp(y0, 0, image.height);
    y1 = std::clamp(y1, 0, image.height);
    for (int y = y0; y < y1; ++y) {
        auto *p = &image.rgba[(std::size_t(y) * image.width + x0) * 4];
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
            p[3] = 0xFF;
        }
    }
}

void blend(Image &image, int x, int y, Color color, int alpha)
{
    if (alpha <= 0 || x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    auto *p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
    // Adding 127 rounds to the nearest value: black over white at alpha 128 gives (0 + 255 * 127 +
    // 127) / 255 = 127. Alpha 255 gives exactly the new colour.
    const auto mix = [alpha](std::uint8_t under, std::uint8_t over) {
        return std::uint8_t((over * alpha + under * (255 - alpha) + 127) / 255);
    };
    p[0] = mix(p[0], color.r);
    p[1] = mix(p[1], color.g);
    p[2] = mix(p[2], color.b);
}

void paste(Image &image, const imgcache::Image &picture, int x, int y)
{
    // These bounds count in the picture, not the image. A picture 100 wide at x = -20 on an image
    // 80 wide gets left 20 and right 100, which land on columns 0 to 79.
    const int left = std::max(0, -x), right = std::min(picture.width, image.width - x);
    const int top = std::max(0, -y), bottom = std::min(picture.height, image.height - y);
    for (int row = top; row < bottom; ++row) {
        const auto *from = &picture.rgb[(std::size_t(row) * picture.width + left) * 3];
        auto *to = &image.rgba[(std::size_t(y + row) * image.width + x + left) * 4];
        for (int col = left; col < right; ++col, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xFF;
        }
    }
}

}  // namespace newsleaf::ui
