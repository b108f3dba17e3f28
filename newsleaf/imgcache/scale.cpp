/*
 * Resizes and crops 8-bit RGB pictures held as packed rows of three bytes a pixel. Each function
 * leaves its source alone and returns a new picture of the requested size. One resize goes through
 * the stb library, whose implementation is compiled in here with internal linkage, so both defines
 * must precede its include; the other is done in integer arithmetic.
 */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include <algorithm>

#include "newsleaf/imgcache/image.h"

namespace newsleaf::imgcache {

Image scaleCatmullRom(const Image &image, int width, int height)
{
    Image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    // Linear colour space means that the byte values are blended as they stand, without gamma
    // conversion.
    stbir_resize_uint8_generic(image.rgb.data(), image.width, image.height, image.width * 3, out.rgb.data(), width,
                               height, width * 3, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                               STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

Image scaleBilinear(const Image &image, int width, int height)
{
    Image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    // Sample positions in 1/256 of a source pixel, centres aligned.
    const auto position = [](int target, int from, int to) {
        // Halving 4 pixels to 2 puts target 0 at 1024 / 4 - 128 = 128, halfway between pixels 0
        // and 1. Doubling 2 to 4 gives 64 - 128 = -64, which is held at 0.
        const long p = ((2L * target + 1) * from * 256) / (2L * to) - 128;
        return std::max(0L, p);
    };
    for (int y = 0; y < height; ++y) {
        const long py = position(y, image.height, height);
        // At the far edge both neighbours become the last row, so nothing is read past the
        // picture.
        const int y0 = std::min(int(py >> 8), image.height - 1), y1 = std::min(y0 + 1, image.height - 1);
        const int fy = int(py & 255);
        for (int x = 0; x < width; ++x) {
            const long px = position(x, image.width, width);
            const int x0 = std::min(int(px >> 8), image.width - 1), x1 = std::min(x0 + 1, image.width - 1);
            const int fx = int(px & 255);
            const auto at = [&](int sx, int sy, int c) { return image.rgb[(std::size_t(sy) * image.width + sx) * 3 + c]; };
            for (int c = 0; c < 3; ++c) {
                const int top = at(x0, y0, c) * (256 - fx) + at(x1, y0, c) * fx;
                const int bottom = at(x0, y1, c) * (256 - fx) + at(x1, y1, c) * fx;
                // The weights multiply to 256 * 256 in total, hence the shift by 16; 1 << 15
                // rounds to nearest.
                out.rgb[(std::size_t(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
            }
        }
    }
    return out;
}

Image cropped(const Image &image, int x, int y, int width, int height)
{
    Image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    // The rectangle must lie inside the source; it is not clipped here.
    for (int row = 0; row < height; ++row)
        std::copy_n(&image.rgb[(std::size_t(y + row) * image.width + x) * 3], std::size_t(width) * 3,
                    &out.rgb[std::size_t(row) * width * 3]);
    return out;
}

}  // namespace newsleaf::imgcache
