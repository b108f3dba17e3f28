#pragma once
// The raw parts of a multipart body (RFC 2046), each with its own header and
// still in its transfer encoding.

#include <string_view>
#include <vector>

namespace vesk::msg::internal {

// The parts between the delimiter lines of a boundary, in order. Preamble
// and epilogue are dropped; a body cut off before its closing delimiter ends
// with what its last part holds. No boundary, no parts.
std::vector<std::string_view> multipartParts(std::string_view body, std::string_view boundary);

}  // namespace vesk::msg::internal
