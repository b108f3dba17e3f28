#pragma once
// UTF-8 read one character at a time; a byte that starts no valid sequence
// reads as U+FFFD and is passed over alone.
#include <string>
#include <string_view>

namespace newsleaf::ui::internal {

inline constexpr char32_t kReplacement = 0xFFFD;

// The character at text[at], advancing at past it.
char32_t nextChar(std::string_view text, std::size_t &at);
void appendUtf8(std::string &out, char32_t c);
std::string upper(std::string_view text);

}  // namespace newsleaf::ui::internal
