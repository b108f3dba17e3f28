#pragma once
// Picture bytes: the header probe, a decode bounded in memory, the shrink
// to the screen's width and the encoders. No I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::pictures {

enum class Format { Png, Jpeg, Gif };

struct Probe {
    Format format;
    int width = 0;
    int height = 0;
};
// Format and size from the header alone, read here without a decoder;
// nothing for another format or a header that does not read.
std::optional<Probe> probe(std::string_view bytes);

// 8-bit RGBA, not premultiplied, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// The whole picture (a GIF's first frame) at the size the header gave:
// data that would make more of it fails, a GIF frame larger than the
// picture included, and a JPEG that needs more than 128 MiB to decode.
std::optional<Picture> decode(std::string_view bytes, const Probe &header);

// To width pixels wide, the height in proportion (at least 1). A picture
// from a JPEG is averaged over every source pixel of a target pixel; any
// other is sampled on a grid of about 3 × 3 with premultiplied alpha.
Picture shrink(const Picture &source, int width, bool fromJpeg);

std::optional<std::string> encodePng(const Picture &picture);
std::optional<std::string> encodeJpeg(const Picture &picture, int quality);

}  // namespace vesk::pictures
