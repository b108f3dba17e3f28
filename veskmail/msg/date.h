#pragma once
// RFC 5322 dates, with the obsolete forms still seen in mail: two-digit
// years, zone names, a missing weekday or seconds, comments.

#include <optional>
#include <string_view>

#include "veskmail/base/time.h"

namespace vesk::msg::internal {

// The instant with the date's own zone offset; nullopt when it does not read.
std::optional<base::Time> parseDate(std::string_view text);

}  // namespace vesk::msg::internal
