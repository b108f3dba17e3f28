#pragma once
// Pictures made by the tests: solid colours, and GIFs written by hand (the
// encoders here write PNG and JPEG only).

#include <array>
#include <cstdint>
#include <string>

#include "veskmail/pictures/image.h"

namespace vesk::pictures::testing {

inline Picture solid(int width, int height, std::array<std::uint8_t, 4> colour) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int i = 0; i < width * height; ++i)
        picture.rgba.insert(picture.rgba.end(), colour.begin(), colour.end());
    return picture;
}

// A GIF with a black-and-white palette; the first frame white, later ones
// black. Pixels go out as 8-bit LZW codes with a clear code often enough that
// the code width never grows, which every decoder reads.
inline std::string gif(int width, int height, int frames = 1) {
    std::string out = "GIF89a";
    const auto word = [&](int v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    };
    word(width);
    word(height);
    out += char(0xF6);  // global palette of 128 entries
    out += '\0';
    out += '\0';
    for (int i = 0; i < 128; ++i)
        out += i == 1 ? std::string("\xFF\xFF\xFF", 3) : std::string(3, '\0');
    for (int frame = 0; frame < frames; ++frame) {
        out += ',';
        word(0);
        word(0);
        word(width);
        word(height);
        out += '\0';
        out += char(7);  // minimum code size: codes of 8 bits
        std::string codes;
        for (int i = 0; i < width * height; ++i) {
            if (i % 100 == 0)
                codes += char(0x80);  // clear
            codes += char(frame == 0 ? 1 : 0);
        }
        codes += char(0x81);  // end
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::string block = codes.substr(at, 255);
            out += char(block.size());
            out += block;
        }
        out += '\0';
    }
    out += ';';
    return out;
}

}  // namespace vesk::pictures::testing
