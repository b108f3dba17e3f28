#pragma once
// Byte-bounded cuts of text that may hold UTF-8: a cut never splits a
// character, so what is kept stays valid where the whole was.

#include <cstddef>
#include <string_view>

namespace vesk::ai {

// The longest prefix of at most maxBytes bytes that ends on a character
// boundary (a continuation byte never starts the cut-off part).
std::string_view cutWhole(std::string_view text, std::size_t maxBytes);

}  // namespace vesk::ai
