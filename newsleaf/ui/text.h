#pragma once
// Text made ready for the screen: cleaned of what a font cannot show, broken
// into lines of a width, and relative times.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "newsleaf/ui/face.h"

namespace newsleaf::ui {

using Time = std::chrono::system_clock::time_point;

// A moment with the offset of the time zone it is shown in.
struct ZonedTime {
    Time at{};
    std::chrono::seconds offset{0};
};

// Spaces of every kind become one plain space, invisible characters go,
// and so does every character the glyph font has no glyph for.
std::string clean(std::string_view text, const Face &glyphs);

// Greedy lines of at most maxWidth pixels (a word wider than that stands
// alone); with maxLines above 0 the last allowed line ends in "…" when
// words are left over.
std::vector<std::string> wrap(Face &face, std::string_view text, int maxWidth, int maxLines);

// "just now", "5 min ago", "3h ago", "yesterday", "4d ago".
std::string Ago(Time time, Time now);

// "Thursday, December 17, 2026"
std::string longDate(ZonedTime time);
// "Thu, Dec 17"
std::string shortDate(ZonedTime time);
// "Dec 17"
std::string monthDay(ZonedTime time);

}  // namespace newsleaf::ui
