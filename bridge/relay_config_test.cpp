#include "bridge/relay_config.h"

#include <gtest/gtest.h>

namespace {

TEST(RelayConfig, PanelDimensionIsAPositiveDecimalInteger)
{
    const struct {
        const char *text;
        std::optional<int> expected;
    } cases[] = {
        {"954", 954},     {"1", 1},          {"0", std::nullopt},      {"-5", std::nullopt},
        {"", std::nullopt}, {nullptr, std::nullopt}, {"12px", std::nullopt}, {" 12", std::nullopt},
        {"0x40", std::nullopt}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(parsePanelDimension(c.text), c.expected);
    }
}

TEST(RelayConfig, TiledUpdatesAreOffOnlyForZero)
{
    EXPECT_FALSE(tiledUpdatesEnabled("0"));
    EXPECT_TRUE(tiledUpdatesEnabled(nullptr));
    EXPECT_TRUE(tiledUpdatesEnabled(""));
    EXPECT_TRUE(tiledUpdatesEnabled("false"));
    EXPECT_TRUE(tiledUpdatesEnabled("00"));
    EXPECT_TRUE(tiledUpdatesEnabled("1"));
}

}  // namespace
