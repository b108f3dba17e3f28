#pragma once
#include <chrono>
#include <string>

namespace newsleaf::app {

// A duration rounded to the millisecond, as log lines show it: "812ms",
// "1.204s", "0s".
std::string durationText(std::chrono::steady_clock::duration elapsed);

}  // namespace newsleaf::app
