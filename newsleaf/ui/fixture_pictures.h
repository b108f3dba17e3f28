#pragma once
// Pictures and callbacks for tests and benchmarks of the screens: made in
// memory, with a pattern that shows where a crop or a scale went wrong.
#include <map>
#include <memory>
#include <string>

#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui::fixtures {

// Red grows to the right and green downwards; blue marks the top left quarter.
inline PicturePtr gradient(int width, int height)
{
    auto picture = std::make_shared<imgcache::Image>();
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto *p = &picture->rgb[(std::size_t(y) * width + x) * 3];
            p[0] = std::uint8_t(width > 1 ? 255 * x / (width - 1) : 0);
            p[1] = std::uint8_t(height > 1 ? 255 * y / (height - 1) : 0);
            p[2] = (x < width / 2 && y < height / 2) ? 200 : 40;
        }
    return picture;
}

// Serves the pictures it holds by address and counts the requests.
struct PictureShelf {
    std::map<std::string, PicturePtr> pictures;
    std::map<std::string, int> asked;

    PictureSource source()
    {
        return [this](const std::string &address) -> PicturePtr {
            ++asked[address];
            const auto found = pictures.find(address);
            return found == pictures.end() ? nullptr : found->second;
        };
    }
};

}  // namespace newsleaf::ui::fixtures
