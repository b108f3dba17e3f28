#pragma once
// Decimal numbers in configuration values, device files and image ids. The
// whole text must be the number, in base 10: "010" is ten, while "0x10",
// " 5", "5px" and "" are no number at all.
#include <QByteArrayView>

#include <charconv>
#include <optional>
#include <string_view>

namespace decimal {

template <typename Integer>
std::optional<Integer> parse(std::string_view text)
{
    Integer value{};
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

template <typename Integer>
std::optional<Integer> parse(QByteArrayView text)
{
    return parse<Integer>(std::string_view(text.data(), std::size_t(text.size())));
}

}  // namespace decimal
