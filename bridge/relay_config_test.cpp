/*
 * Checks the environment rules by passing literal strings, with nullptr for an unset variable, so
 * no test depends on the environment it runs in.
 */
#include "bridge/relay_config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RelayConfig, BothPanelDimensionsAreRequired)
{
    const struct {
        const char *width;
        const char *height;
        std::optional<swtfb::PanelSize> size;
        const char *wrong;
    } cases[] = {
        {"954", "1696", swtfb::PanelSize{954, 1696}, nullptr},
        {nullptr, "1696", std::nullopt, "SWTFB_WIDTH"},
        {"954", nullptr, std::nullopt, "SWTFB_HEIGHT"},
        {"0", "0", std::nullopt, "SWTFB_WIDTH"},
        {"954", "12px", std::nullopt, "SWTFB_HEIGHT"},
        {" 12", "48", std::nullopt, "SWTFB_WIDTH"},
    };
    // A null wrong in the table means the size alone is compared for that row.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.width ? c.width : "(unset)") + " x " + (c.height ? c.height : "(unset)"));
        const char *wrong = nullptr;
        EXPECT_EQ(relayPanelSize(c.width, c.height, &wrong), c.size);
        if (c.wrong) {
            EXPECT_STREQ(wrong, c.wrong);
        }
    }
}

TEST(RelayConfig, TiledUpdatesAreOffOnlyForZero)
{
    // The whole string is compared, so "00" stays on although it begins with the zero that turns
    // tiles off.
    EXPECT_FALSE(tiledUpdatesEnabled("0"));
    EXPECT_TRUE(tiledUpdatesEnabled(nullptr));
    EXPECT_TRUE(tiledUpdatesEnabled(""));
    EXPECT_TRUE(tiledUpdatesEnabled("false"));
    EXPECT_TRUE(tiledUpdatesEnabled("00"));
    EXPECT_TRUE(tiledUpdatesEnabled("1"));
}

TEST(RelayConfig, TheDisplayTraceIsOnWheneverItsVariableIsSet)
{
    EXPECT_FALSE(displayDebugEnabled(nullptr));
    EXPECT_TRUE(displayDebugEnabled(""));
    // Presence decides here, so "0" turns the trace on.
    EXPECT_TRUE(displayDebugEnabled("0"));
}

}  // namespace
