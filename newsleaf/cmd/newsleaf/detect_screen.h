#pragma once
// The panel's size, from the device tree's model name or the display's
// mode, and the screen format newsleaf asks the shell for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace newsleaf {

struct PanelSize {
    int width = 0;
    int height = 0;
    // Where the size came from, for the start-up log.
    std::string description;
};

// root prefixes every path read ("" on the device itself).
PanelSize detectScreen(const std::string &root = "");

// "WxH" with two positive decimal numbers; nothing otherwise.
std::optional<PanelSize> parseSize(std::string_view text);

// 954 x 1696 asks for format 6, 1404 x 1872 for 0 (which the shell refuses),
// any other size for 3.
std::uint8_t screenFormatFor(int width, int height);

}  // namespace newsleaf
