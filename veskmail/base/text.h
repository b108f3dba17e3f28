#pragma once
// Text helpers with Unicode's idea of white space and letter case, for
// addresses, queries and subjects typed in any script.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::base {

bool isSpace(char32_t rune);
std::string_view trimSpace(std::string_view text);
// Splits at runs of white space; no empty words.
std::vector<std::string_view> fields(std::string_view text);
std::string toLower(std::string_view text);
// Equal under simple case folding ("Ann@X.org" and "ann@x.ORG").
bool equalFold(std::string_view a, std::string_view b);
// Equal but for the case of ASCII letters, for protocol words (header names,
// keywords) that are ASCII by definition.
bool equalFoldAscii(std::string_view a, std::string_view b);

}  // namespace vesk::base
