/*
 * Sets a panel, an orientation and a stories-per-screen override, then compares every derived size
 * with numbers worked out by hand in the parameter list. Two plain tests cover the start-up state
 * and the rounding. As the layout belongs to the whole process, the fixture restores the start-up
 * values after each case.
 */
#include "newsleaf/ui/layout.h"

#include <gtest/gtest.h>

namespace newsleaf::ui {
namespace {

// The first four fields are the input and the rest the expected result. The cases fill them by
// position, so a field added or moved here must be added or moved in each case too.
struct Panel {
    int width, height;
    bool landscape;
    int perPage;
    // Expected:
    bool small;
    double scale;
    int screenWidth;
    bool narrow;
    int perScreen, headLines;
    int margin, articleSide, column, thumbWidth, thumbHeight, thumbGap, listTop, listBottom, rowHeight, textLeft,
        articleTop, articleBottom;
    Rect back, action;
};

class LayoutTest : public ::testing::TestWithParam<Panel> {
protected:
    void TearDown() override
    {
        SetPerPage(0);
        SetDevice(1620, 2160);
        SetOrientation(false);
    }
};

TEST_P(LayoutTest, MetricsFollowPanelAndOrientation)
{
    const Panel &p = GetParam();
    SetPerPage(p.perPage);
    // The override is only stored until the next recomputation, so it has to be set before these
    // two calls. This one still works on the previous panel; SetDevice then recomputes with the
    // orientation kept.
    SetOrientation(p.landscape);
    SetDevice(p.width, p.height);
    const Layout &l = layout();
    EXPECT_EQ(l.Small, p.small);
    EXPECT_DOUBLE_EQ(l.Scale, p.scale);
    EXPECT_EQ(l.Landscape, p.landscape);
    EXPECT_EQ(l.Width, p.screenWidth);
    EXPECT_EQ(l.Height, p.landscape ? p.width : p.height);
    EXPECT_EQ(l.Narrow, p.narrow);
    EXPECT_EQ(l.perScreen, p.perScreen);
    EXPECT_EQ(l.headLines, p.headLines);
    EXPECT_EQ(l.margin, p.margin);
    // On a wide screen the side grows until the column is round(1400 x Scale): at 2160 wide, (2160
    // - 1400) / 2 = 380 instead of 130.
    EXPECT_EQ(l.ArticleSide, p.articleSide);
    EXPECT_EQ(l.columnWidth(), p.column);
    EXPECT_EQ(l.thumbWidth, p.thumbWidth);
    EXPECT_EQ(l.thumbHeight, p.thumbHeight);
    EXPECT_EQ(l.thumbGap, p.thumbGap);
    EXPECT_EQ(l.listTop, p.listTop);
    // The bottom band is lower in landscape: 954 - round(127.5) = 826 on the small panel, against
    // 1696 - 145 = 1551 in portrait.
    EXPECT_EQ(l.listBottom, p.listBottom);
    EXPECT_EQ(l.rowHeight, p.rowHeight);
    EXPECT_EQ(l.textLeft, p.textLeft);
    EXPECT_EQ(l.articleTop, p.articleTop);
    EXPECT_EQ(l.articleBottom, p.articleBottom);
    EXPECT_EQ(l.BackRect, p.back);
    EXPECT_EQ(l.ActionRect, p.action);
}

// Small panel: s = 0.85, so round(290 s) = round(246.5) = 247 (halves away
// from zero) and round(170 s) = round(144.5) = 145.
INSTANTIATE_TEST_SUITE_P(
    Panels, LayoutTest,
    ::testing::Values(
        Panel{1620, 2160, false, 0, false, 1.0, 1620, false, 5, 2, 100, 130, 1360, 270, 180, 36, 290, 1990, 340,
              210, 250, 2000, {100, 64, 330, 150}, {1220, 64, 1520, 150}},
        Panel{1620, 2160, true, 0, false, 1.0, 2160, false, 4, 2, 100, 380, 1400, 270, 180, 36, 290, 1470, 295,
              210, 250, 1460, {100, 64, 330, 150}, {1760, 64, 2060, 150}},
        Panel{954, 1696, false, 0, true, 0.85, 954, true, 4, 3, 52, 60, 834, 150, 100, 22, 247, 1551, 326, 146,
              213, 1560, {52, 54, 248, 128}, {712, 54, 902, 128}},
        Panel{954, 1696, true, 0, true, 0.85, 1696, false, 3, 2, 85, 253, 1190, 230, 153, 31, 247, 826, 193, 179,
              213, 818, {85, 54, 281, 128}, {1356, 54, 1611, 128}},
        // The stories-per-screen override changes the portrait count only.
        Panel{954, 1696, false, 6, true, 0.85, 954, true, 6, 3, 52, 60, 834, 150, 100, 22, 247, 1551, 217, 146,
              213, 1560, {52, 54, 248, 128}, {712, 54, 902, 128}},
        Panel{954, 1696, true, 6, true, 0.85, 1696, false, 3, 2, 85, 253, 1190, 230, 153, 31, 247, 826, 193, 179,
              213, 818, {85, 54, 281, 128}, {1356, 54, 1611, 128}},
        // A panel between the two: Scale is its width over 1620.
        Panel{1404, 1872, false, 0, false, 1404.0 / 1620, 1404, false, 5, 2, 87, 113, 1178, 234, 156, 31, 251,
              1725, 294, 182, 217, 1733, {87, 55, 286, 130}, {1057, 55, 1317, 130}}));

TEST(LayoutStateTest, StartsAsTheLargePanelInPortrait)
{
    // Holds in any test order only because LayoutTest::TearDown brings back the same values that
    // initialLayout() gives.
    const Layout &l = layout();
    EXPECT_EQ(l.DeviceWidth, 1620);
    EXPECT_EQ(l.DeviceHeight, 2160);
    EXPECT_EQ(l.perScreen, 5);
    EXPECT_EQ(l.rowHeight, 340);
    EXPECT_EQ(l.margin, 100);
}

TEST(LayoutStateTest, RoundingTakesHalvesAwayFromZero)
{
    const struct {
        double x;
        int rounded;
    } cases[] = {{246.5, 247}, {144.5, 145}, {-2.5, -3}, {2.49, 2}, {0.5, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(round(c.x), c.rounded) << c.x;
}

}  // namespace
}  // namespace newsleaf::ui
