#pragma once
// Pictures as the cache handles them: opaque RGB, transparency already laid
// over white; the formats pages use read in, JPEG written out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"

namespace newsleaf::imgcache {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

struct Size {
    int width = 0;
    int height = 0;
};

// The size a JPEG, PNG, GIF or WebP file declares, read from its header only.
std::optional<Size> headerSize(std::string_view bytes);
// The whole picture (a GIF's first frame), composited over white.
std::optional<Image> decode(std::string_view bytes);
std::optional<Image> decodeJpeg(std::string_view bytes);
// Always three colour components, never grey: the PDF writer declares RGB.
vesk::base::Result<std::string> encodeJpeg(const Image &image, int quality);

// Catmull-Rom scaling into a new picture of the given size.
Image scaleCatmullRom(const Image &image, int width, int height);
// Approximate bilinear: each target pixel blends the four nearest sources.
Image scaleBilinear(const Image &image, int width, int height);
Image cropped(const Image &image, int x, int y, int width, int height);

}  // namespace newsleaf::imgcache
