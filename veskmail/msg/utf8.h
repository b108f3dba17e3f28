#pragma once
// UTF-8 checks and building shared by the decoders.

#include <string>
#include <string_view>

namespace vesk::msg::internal {

bool validUtf8(std::string_view text);
void appendRune(std::string &out, char32_t rune);
std::size_t runeCount(std::string_view text);
// The first count characters of a text.
std::string_view firstRunes(std::string_view text, std::size_t count);
// The character Windows-1252 puts at a byte of 0x80-0x9F; 0 where it has none.
char32_t windows1252High(unsigned char byte);

}  // namespace vesk::msg::internal
