// The Go TrueType fonts, whole, as built into the program.
#pragma once

#include <span>

namespace newsleaf::fonts {

std::span<const unsigned char> goRegular();
std::span<const unsigned char> goBold();
std::span<const unsigned char> goItalic();

}  // namespace newsleaf::fonts
