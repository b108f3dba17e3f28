#pragma once
// The quoting of values inside messages ("no account \"x\""): the text in
// double quotes, a backslash before an inner quote or backslash, and escapes
// for what cannot be shown: \n \t and the like, \xNN for a byte that is not
// UTF-8 or an ASCII control, \uNNNN or \UNNNNNNNN for other unprintable
// characters.

#include <string>
#include <string_view>

namespace vesk::base {

std::string quote(std::string_view text);

// Decodes one UTF-8 character at text[at]; an invalid sequence gives
// U+FFFD with length 1, so every byte is consumed exactly once.
struct Rune {
    char32_t code;
    std::size_t length;
};
Rune decodeRune(std::string_view text, std::size_t at);
constexpr char32_t kReplacementChar = 0xFFFD;

}  // namespace vesk::base
