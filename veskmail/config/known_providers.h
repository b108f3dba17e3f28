#pragma once
// The built-in table of well-known providers. Internal to detection.

#include <optional>
#include <string_view>

#include "veskmail/config/settings.h"

namespace vesk::config::internal {

// The first row whose domains match, filled in for the address.
std::optional<Settings> knownForDomain(std::string_view domain, std::string_view address);

}  // namespace vesk::config::internal
