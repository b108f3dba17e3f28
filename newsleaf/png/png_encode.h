#pragma once
// PNG files of RGBA pictures: the app icon, and the frames a test host dumps.
#include <cstdint>
#include <span>
#include <string>

#include "veskmail/base/result.h"

namespace newsleaf::png {

// width x height pixels of red, green, blue, alpha; rows top first.
vesk::base::Result<std::string> encodeRgba(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace newsleaf::png
