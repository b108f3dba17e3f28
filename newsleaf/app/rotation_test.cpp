// Panel points onto the screen, the swipe thresholds, the orientation
// reports and turning pictures back onto the panel, as tables.
#include "newsleaf/app/rotation.h"

#include <gtest/gtest.h>

#include "newsleaf/app/duration_text.h"

namespace newsleaf::app {
namespace {

TEST(RotationTest, PanelPointsOnTheScreen)
{
    const struct {
        int rotation;
        Point panel, screen;
    } cases[] = {
        {0, {1000, 500}, {1000, 500}}, {1, {1000, 500}, {500, 619}},   {1, {1000, 900}, {900, 619}},
        {2, {0, 0}, {1619, 2159}},     {3, {1000, 500}, {1659, 1000}}, {3, {0, 2159}, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(panelToScreen(c.panel, c.rotation, 1620, 2160), c.screen) << c.rotation;
}

TEST(RotationTest, SwipeThresholds)
{
    const struct {
        int dx, dy;
        bool swipe;
    } cases[] = {
        {161, 80, true}, {-161, 80, true}, {160, 0, false}, {200, 100, false}, {201, 100, true}, {0, 400, false},
        {-400, -199, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSwipe(c.dx, c.dy), c.swipe) << c.dx << "," << c.dy;
    // Rotation 1 on the large panel: down the panel is to the right on the screen.
    const Point press = panelToScreen({1000, 500}, 1, 1620, 2160), release = panelToScreen({1000, 900}, 1, 1620, 2160);
    EXPECT_TRUE(isSwipe(release.x - press.x, release.y - press.y));
    EXPECT_GT(release.x - press.x, 0);
}

TEST(RotationTest, Reports)
{
    const struct {
        int report;
        bool flip;
        int rotation;
    } cases[] = {
        {0, false, 0}, {1, false, 1}, {2, false, 3}, {3, false, 2}, {7, false, 0}, {-1, false, 0},
        {0, true, 0},  {1, true, 3},  {2, true, 1},  {3, true, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reportRotation(c.report, c.flip), c.rotation) << c.report << (c.flip ? " flipped" : "");
}

TEST(RotationTest, PicturesTurnOntoThePanel)
{
    // A 3 x 2 picture whose pixels are numbered in their first byte.
    const int w = 3, h = 2;
    std::vector<std::uint8_t> picture(std::size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i)
        for (int b = 0; b < 4; ++b)
            picture[std::size_t(i) * 4 + b] = std::uint8_t(i * 10 + b);
    const struct {
        int rotation;
        std::vector<int> order;  // pixel numbers of the result, row by row
    } cases[] = {
        {1, {3, 0, 4, 1, 5, 2}},  // 2 wide, 3 high
        {2, {5, 4, 3, 2, 1, 0}},
        {3, {2, 5, 1, 4, 0, 3}},
    };
    for (const auto &c : cases) {
        const auto turned = turnPicture(picture, w, h, c.rotation);
        ASSERT_EQ(turned.size(), picture.size());
        for (std::size_t i = 0; i < c.order.size(); ++i)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(turned[i * 4 + b], c.order[i] * 10 + b) << c.rotation << " at " << i;
    }
}

TEST(RotationTest, DurationsAsLogged)
{
    using namespace std::chrono_literals;
    const struct {
        std::chrono::steady_clock::duration d;
        const char *text;
    } cases[] = {{0ns, "0s"}, {400us, "0s"}, {812ms, "812ms"}, {812400us, "812ms"}, {1204ms, "1.204s"},
                 {1200ms, "1.2s"}, {2s, "2s"}, {999600us, "1s"}};
    for (const auto &c : cases)
        EXPECT_EQ(durationText(c.d), c.text);
}

}  // namespace
}  // namespace newsleaf::app
