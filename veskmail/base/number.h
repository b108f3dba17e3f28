#pragma once
// Numbers in texts that people and peers write: decimal digits only, no
// sign, no space, no base prefix.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace vesk::base {

// The whole text as a number of that type; nothing when it is empty, holds
// anything but digits, or does not fit. Leading zeros are fine.
template <std::unsigned_integral T>
std::optional<T> parseDigits(std::string_view text) {
    T value{};
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

}  // namespace vesk::base
