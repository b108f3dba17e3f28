/*
 * Rounds to milliseconds first and picks the unit from the result, so 999.6 ms becomes "1s".
 */
#include "newsleaf/app/duration_text.h"

#include <fmt/format.h>

namespace newsleaf::app {

std::string durationText(std::chrono::steady_clock::duration elapsed)
{
    const long long ms = std::chrono::round<std::chrono::milliseconds>(elapsed).count();
    if (ms == 0)
        return "0s";
    if (ms < 1000 && ms > -1000)
        return fmt::format("{}ms", ms);
    std::string text = fmt::format("{}.{:03}", ms / 1000, std::abs(ms % 1000));
    // 1500 gives "1.500", then "1.5"; the point ends the stripping, so 10000 stays "10s".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text + "s";
}

}  // namespace newsleaf::app
