#pragma once
// RFC 2047 encoded words ("=?charset?Q?...?=") in header text.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::msg::internal {

// One whole encoded word decoded to UTF-8; nullopt when it is none or does not decode.
std::optional<std::string> decodeWord(std::string_view word);
// Every encoded word of a text decoded; blanks between two of them go, words
// that do not decode stay as written.
std::string decodeWords(std::string_view text);
// Header text for people: Windows-1252 when it is not UTF-8, words decoded,
// white space collapsed to single spaces and trimmed.
std::string header(std::string_view text);

}  // namespace vesk::msg::internal
