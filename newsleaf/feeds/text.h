#pragma once
// Text helpers shared by the feed reader's parts: UTF-8, white space and
// HTML character references.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace newsleaf::feeds::internal {

void appendUtf8(std::string &out, char32_t codePoint);

// The character a windows-1252 byte from 0x80 to 0x9F stands for (numeric
// references to those positions mean the same in HTML).
char32_t windows1252C1(std::uint8_t byte);

// White space as the Unicode classes have it (the no-break space included).
bool isSpace(char32_t codePoint);
std::string_view trimSpace(std::string_view text);

struct Entity {
    char32_t first;
    char32_t second;  // 0: a single code point
};
// An HTML named reference by its name, with or without the ";" the
// legacy forms may lack (name "amp;" or "amp").
std::optional<Entity> findEntity(std::string_view name);

// Decodes named and numeric references the way a browser reads them in
// text; what is no reference stays as it is.
std::string decodeReferences(std::string_view text);

}  // namespace newsleaf::feeds::internal
