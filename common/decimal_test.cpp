/*
 * Checks that decimal::parse takes a text only when all of it is a base-ten number that fits the
 * requested type, through both the string_view and the QByteArrayView overload.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Decimal, TheWholeTextMustBeABaseTenNumber)
{
    // 2147483647 is the largest 32-bit int; one more is out of range and gives nothing rather than
    // a wrapped value.
    const struct {
        const char *text;
        std::optional<int> value;
    } cases[] = {
        {"954", 954},       {"010", 10},          {"-3", -3},           {"0", 0},
        {"", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5px", std::nullopt},
        {"0x10", std::nullopt}, {"+5", std::nullopt}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decimal::parse<int>(std::string_view(c.text)), c.value) << "'" << c.text << "'";
    EXPECT_EQ(decimal::parse<std::uint32_t>(QByteArrayView("4294967295")), 4294967295u);
    EXPECT_EQ(decimal::parse<std::uint32_t>(QByteArrayView("-1")), std::nullopt);
}

}  // namespace
