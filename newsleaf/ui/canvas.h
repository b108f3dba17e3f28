#pragma once
// The pictures the screens are drawn into: opaque RGBA, four bytes a pixel,
// rows top first, as the display adapter takes them.
#include <cstdint>
#include <vector>

#include "newsleaf/imgcache/image.h"

namespace newsleaf::ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Color &) const = default;
};

inline constexpr Color White{255, 255, 255};
inline constexpr Color Black{0, 0, 0};
inline constexpr Color Grey{80, 80, 80};
inline constexpr Color LightGrey{180, 180, 180};
inline constexpr Color Red{166, 27, 27};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 0xFF) {}

    Color at(int x, int y) const
    {
        const auto *p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// Replaces every pixel of the rectangle, corners in any order, cut to the image.
void fill(Image &image, int x0, int y0, int x1, int y1, Color color);
// Lays colour over a pixel with coverage alpha (0 to 255).
void blend(Image &image, int x, int y, Color color, int alpha);
// Copies an RGB picture with its top left corner at (x, y), replacing pixels.
void paste(Image &image, const imgcache::Image &picture, int x, int y);

}  // namespace newsleaf::ui
