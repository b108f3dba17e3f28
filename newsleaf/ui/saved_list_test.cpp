/*
 * Checks the saved list's paging, row areas and texts by rendering real screens. Each case sets
 * the panel, builds a fresh Renderer and compares the returned layout with hand-counted indexes,
 * then samples pixels to see that the drawing agrees with it. The fixture puts the large portrait
 * panel back afterwards, because that setting is shared with later tests.
 */
#include <gtest/gtest.h>

#include "newsleaf/ui/saved_list_text.h"

namespace newsleaf::ui {
namespace {

using namespace std::chrono;

// Page counts run 0, 1, 2, 3 and repeat, so the rows include unknown, single and plural counts.
std::vector<SavedItem> items(int count)
{
    std::vector<SavedItem> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"Saved article " + std::to_string(i), "Outlet", {}, {sys_days{2026y / December / 17}, 0s}, i % 4});
    return out;
}

class SavedListTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetDevice(1620, 2160);
        SetOrientation(false);
    }
};

// Covers a partly filled last screen, pages beyond either end and an exact fit: 14 items at 7 a
// screen must give 2 screens, not 3. Turned to landscape, the large panel is 1620 high and holds
// (1620 - 440) / 230 = 5 rows.
TEST_F(SavedListTest, ScreensOfRows)
{
    const struct {
        int width, height;
        bool landscape;
        int rowHeight, perScreen, count, page;
        int pages;
        std::vector<int> index;
    } cases[] = {
        {1620, 2160, false, 230, 7, 15, 0, 3, {0, 1, 2, 3, 4, 5, 6}},
        {1620, 2160, false, 230, 7, 15, 2, 3, {14}},
        {1620, 2160, false, 230, 7, 15, 9, 3, {14}},
        {1620, 2160, false, 230, 7, 14, -1, 2, {0, 1, 2, 3, 4, 5, 6}},
        {1620, 2160, true, 230, 5, 6, 1, 2, {5}},
        {954, 1696, false, 196, 6, 7, 1, 2, {6}},
        {954, 1696, true, 196, 2, 5, 2, 3, {4}},
    };
    for (const auto &c : cases) {
        SetDevice(c.width, c.height);
        SetOrientation(c.landscape);
        Renderer r;
        const auto [image, lay] = r.Saved(items(c.count), c.page);
        EXPECT_EQ(lay.Pages, c.pages);
        EXPECT_EQ(lay.Index, c.index);
        ASSERT_EQ(lay.Rows.size(), c.index.size());
        const int top = scaled(270);
        for (std::size_t i = 0; i < lay.Rows.size(); ++i) {
            // Rows span the full width and touch each other, so no tap between two titles falls
            // into a gap. The separator is the last pixel line of its own row.
            const Rect expected{0, top + int(i) * c.rowHeight, layout().Width, top + int(i + 1) * c.rowHeight};
            EXPECT_EQ(lay.Rows[i], expected) << i;
            EXPECT_EQ(image.at(layout().margin, expected.Y1 - 1), LightGrey);
        }
        // An empty Rect stands for a button that is not there: Prev needs items before this
        // screen, Next needs items after it.
        EXPECT_EQ(lay.Prev != Rect{}, lay.Index.front() > 0);
        EXPECT_EQ(lay.Next != Rect{}, lay.Index.back() < c.count - 1);
    }
}

TEST_F(SavedListTest, EmptyListHasNoRowsAndNoPager)
{
    Renderer r;
    // Page 4 does not exist, yet with no items it is never looked at and the layout keeps its
    // defaults.
    const auto [image, lay] = r.Saved({}, 4);
    EXPECT_EQ(lay.Pages, 1);
    EXPECT_TRUE(lay.Rows.empty());
    EXPECT_EQ(lay.Prev, Rect{});
    EXPECT_EQ(lay.Next, Rect{});
    // BACK button and the rule under the header are there.
    EXPECT_EQ(image.at(layout().BackRect.X0, layout().BackRect.Y0), Black);
    EXPECT_EQ(image.at(layout().margin, 185), Black);
}

TEST_F(SavedListTest, Texts)
{
    EXPECT_EQ(internal::articleCount(1), "1 article");
    EXPECT_EQ(internal::articleCount(2), "2 articles");
    EXPECT_EQ(internal::articleCount(15), "15 articles");
    const struct {
        int pages;
        const char *meta;
    } cases[] = {{0, "Daily Planet  ·  saved Dec 3"},
                 {1, "Daily Planet  ·  saved Dec 3  ·  1 page"},
                 {12, "Daily Planet  ·  saved Dec 3  ·  12 pages"}};
    for (const auto &c : cases)
        EXPECT_EQ(internal::savedMeta({"t", "Daily Planet", {}, {sys_days{2026y / December / 3} + 10h, 0s}, c.pages}),
                  c.meta);
}

}  // namespace
}  // namespace newsleaf::ui
