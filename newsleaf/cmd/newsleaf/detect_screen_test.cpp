// The panel size from fixture device trees, and the screen format asked for.
#include "newsleaf/cmd/newsleaf/detect_screen.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/test_support.h"

namespace newsleaf {
namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(DetectScreen, ModelThenDisplayModeThenTheDefault)
{
    using namespace std::string_literals;
    // Each case lists the files under a fake root and the panel they should give. The texts with a
    // zero byte carry the s suffix, because a plain literal would be cut at that byte. In the case
    // with three cards, card0 has an unknown size and is skipped, and card1 wins although card2
    // would match as well.
    const struct {
        const char *what;
        std::map<std::string, std::string> files;
        int width, height;
        std::string description;
    } cases[] = {
        {"nothing", {}, 1620, 2160, "default"},
        {"move by code name, any case", {{"/proc/device-tree/model", "reMarkable CHIAPPA board\0\n"s}}, 954, 1696,
         "model reMarkable CHIAPPA board"},
        {"move by name", {{"/proc/device-tree/model", "reMarkable Paper Pro Move\n"}}, 954, 1696,
         "model reMarkable Paper Pro Move"},
        {"paper pro", {{"/proc/device-tree/model", "reMarkable Ferrari\0"s}}, 1620, 2160, "model reMarkable Ferrari"},
        {"the second model file",
         {{"/sys/firmware/devicetree/base/model", "chiappa"}, {"/proc/device-tree/model", "something else"}}, 954,
         1696, "model chiappa"},
        {"unknown model, then a mode turned",
         {{"/proc/device-tree/model", "other"}, {"/sys/class/drm/card0-DSI-1/modes", "  2160x1620\n1080x1920\n"}},
         1620, 2160, "display mode 2160x1620"},
        {"modes in path order, other sizes skipped",
         {{"/sys/class/drm/card0-A/modes", "1080x1920\n"}, {"/sys/class/drm/card1-B/modes", "954x1696"},
          {"/sys/class/drm/card2-C/modes", "1620x2160"}},
         954, 1696, "display mode 954x1696"},
        {"a mode that does not read", {{"/sys/class/drm/card0-A/modes", "wide\n"}}, 1620, 2160, "default"},
    };
    for (const auto &c : cases) {
        // A fresh folder for each case, so files of an earlier case cannot decide a later one.
        TempDir root;
        for (const auto &[path, content] : c.files)
            writeFile(root.path() + path, content);
        const PanelSize panel = detectScreen(root.path());
        EXPECT_EQ(panel.width, c.width) << c.what;
        EXPECT_EQ(panel.height, c.height) << c.what;
        // The description tells which source won; without it, a 1620 by 2160 result could be a
        // match or just the default.
        EXPECT_EQ(panel.description, c.description) << c.what;
    }
}

TEST(DetectScreen, SizesReadAsTwoPositiveNumbers)
{
    // The refused texts each fail in their own way: a missing part, a zero, a negative number, a
    // capital X, an empty text and a width beyond int.
    const struct {
        const char *text;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        {"954x1696", std::pair(954, 1696)}, {"1620x2160", std::pair(1620, 2160)}, {"954", std::nullopt},
        {"954x", std::nullopt},             {"x1696", std::nullopt},              {"0x1696", std::nullopt},
        {"-954x1696", std::nullopt},        {"954X1696", std::nullopt},           {"", std::nullopt},
        {"99999999999x2", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto size = parseSize(c.text);
        // Stops the test when only one side has a value, so the comparison below never reads an
        // empty optional.
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.text;
        if (size)
            EXPECT_EQ(std::pair(size->width, size->height), *c.size) << c.text;
    }
}

TEST(DetectScreen, TheFormatAskedForFollowsThePanel)
{
    EXPECT_EQ(screenFormatFor(954, 1696), 6);
    EXPECT_EQ(screenFormatFor(1404, 1872), 0);
    EXPECT_EQ(screenFormatFor(1620, 2160), 3);
    // The small panel turned on its side is not recognised and gets the format of any other size.
    EXPECT_EQ(screenFormatFor(1696, 954), 3);
    EXPECT_EQ(screenFormatFor(2000, 2000), 3);
}

}  // namespace
}  // namespace newsleaf
