/*
 * Checks that parseDigits takes the whole text or nothing, at the edges of two unsigned types.
 */
#include "veskmail/base/number.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

TEST(ParseDigits, OnlyDigitsThatFit) {
    // Thirteen characters still fit when three are leading zeros: the value counts, not the
    // length.
    struct Case {
        const char *text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 0u},
        {"12", 12u},
        {"0004294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12x", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseDigits<std::uint32_t>(c.text), c.value) << c.text;
    // The limit follows the type asked for.
    EXPECT_EQ(parseDigits<std::uint16_t>("65535"), 65535);
    EXPECT_FALSE(parseDigits<std::uint16_t>("65536"));
}

}  // namespace
}  // namespace vesk::base
