#pragma once
// The texts of the front page that give way when space runs short: the
// date line beside the status, and a story's source line.
#include <string>
#include <string_view>
#include <vector>

#include "newsleaf/rank/rank.h"
#include "newsleaf/ui/face.h"
#include "newsleaf/ui/text.h"

namespace newsleaf::ui::internal {

struct DateLine {
    std::string line;
    std::string status;  // red, right-aligned; may be cut to a first line ending in "…"
};

// room is the width from the left margin to the buttons; status is cleaned.
// The updated time goes first, then the status is cut to what is left.
DateLine dateLine(Face &face, const std::string &day, Time updated, Time now, std::string status, int room,
                  int statusGap);

// The outlets, the age, and the offline note while room allows; then
// outlets from the end, never the first.
std::string sourceLine(Face &face, const std::vector<rank::Ref> &refs, const std::string &ago, bool offline,
                       int room);

std::string badge(std::size_t refs, bool narrow);

}  // namespace newsleaf::ui::internal
