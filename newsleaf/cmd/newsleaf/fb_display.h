#pragma once
// The application's display on the shell's app screen: each presented RGBA
// picture is compared row by row with the last one, the changed rows (and
// the short gaps between them) are written into the shared screen as RGB565,
// and the shell is told to show them again, as row bands or, for a large
// change, as the whole screen.
#include <cstdint>
#include <span>
#include <vector>

#include "newsleaf/app/app.h"
#include "newsleaf/qtfb/client.h"

namespace newsleaf {

// Rows [first, end) of the screen.
struct Band {
    int first = 0;
    int end = 0;
    bool operator==(const Band &) const = default;
};

struct Changes {
    std::vector<Band> bands;
    int changedRows = 0;
};

// Changed rows closer than this to the band above join it.
inline constexpr int bandJoinGap = 16;

// The rows of picture that differ from previous (both rows of width x 4
// bytes), merged into bands top to bottom. Only rows both hold are compared.
Changes changedBands(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> picture, int width,
                     int height);

// More changed rows than 55 % of the screen are sent as one whole-screen update.
bool wantsWholeScreen(int changedRows, int height);

// RGBA rows [first, end) into RGB565 little-endian at the same rows of screen.
void convertRows(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> screen, int width, int first, int end);

class FbDisplay : public app::Display {
public:
    // width x height is the panel; the screen holds at least width x height x 2 bytes.
    FbDisplay(qtfb::Screen &screen, int width, int height);

    void DeepRefresh() override;
    void Present(const app::Picture &picture) override;

private:
    qtfb::Screen &fb_;
    const int width_;
    const int height_;
    std::vector<std::uint8_t> prev_;
    bool presented_ = false;
};

}  // namespace newsleaf
