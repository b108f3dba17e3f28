#pragma once
// The app icon the shell's launcher shows: a 256 x 256 RGBA PNG drawn by the
// program itself and written into the data folder when it is missing.
#include <cstdint>
#include <string>
#include <vector>

#include "veskmail/base/result.h"

namespace newsleaf {

inline constexpr int iconSize = 256;

// The icon's pixels: a newspaper page with a masthead and columns of lines.
std::vector<std::uint8_t> iconPixels();

// Writes <dataDir>/icon.png (mode 0644) unless it exists; an error is logged as "icon: ...".
void ensureIcon(const std::string &dataDir);

}  // namespace newsleaf
