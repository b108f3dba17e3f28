#pragma once
// Strict base64 decoding: every character from the alphabet, padding only
// where the form has it. Lenient decoders accept what a signed text must not.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::signedupdate {

// The standard alphabet with "=" padding to a multiple of four.
std::optional<std::string> decodeStandard(std::string_view text);
// The URL-safe alphabet ("-", "_") without padding.
std::optional<std::string> decodeUrlRaw(std::string_view text);
std::string encodeUrlRaw(std::string_view bytes);

}  // namespace vesk::signedupdate
