#pragma once
// HTML character references: escaping for attribute values and text, and
// the unescaping of HTML5's named and numeric references.

#include <string>
#include <string_view>

namespace vesk::msg::internal {

// & < > " and ' as references.
std::string htmlEscape(std::string_view text);
std::string htmlUnescape(std::string_view text);

}  // namespace vesk::msg::internal
