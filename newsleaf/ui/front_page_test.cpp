/*
 * Draws front pages with Renderer::List and compares the returned rectangles, story indexes and
 * single pixels with expected values; two further tests call the helpers for the source and date
 * lines directly. The layout is shared by the whole process, so a drawing test picks its panel
 * with use() before it makes a Renderer, whose faces are sized at construction. TearDown puts the
 * large portrait panel back for the next test. Times derive from one fixed moment, so ages do not
 * depend on the clock.
 */
#include <gtest/gtest.h>

#include "newsleaf/ui/fixtures.h"
#include "newsleaf/ui/front_page_text.h"
#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui {
namespace {

using namespace std::chrono;

const Time kNow = sys_days{2026y / December / 17} + 15h;
const ZonedTime kZonedNow{kNow, 0s};

// No summary is set and the title is short, so a row holds one headline line and then the source
// line; the badge test works out its pixel positions from that.
rank::Story story(int n, int outlets = 1, std::string thumb = "")
{
    rank::Story s;
    s.Title = "Story " + std::to_string(n);
    s.Published = kNow - 3h;
    for (int i = 0; i < outlets; ++i)
        s.Refs.push_back({"Outlet " + std::to_string(i + 1), "https://example.org/" + std::to_string(i)});
    s.Thumb = std::move(thumb);
    return s;
}

std::vector<rank::Story> stories(int count)
{
    std::vector<rank::Story> out;
    for (int i = 0; i < count; ++i)
        out.push_back(story(i));
    return out;
}

struct Panel {
    int width, height;
    bool landscape;
};

// SetDevice recomputes the sizes with the orientation left from before, so they match the wanted
// panel only after the second call.
void use(Panel p)
{
    SetDevice(p.width, p.height);
    SetOrientation(p.landscape);
}

class FrontPageTest : public ::testing::Test {
protected:
    void TearDown() override { use({1620, 2160, false}); }
};

TEST_F(FrontPageTest, PagingClampsAndNumbersStories)
{
    use({1620, 2160, false});
    Renderer r;
    const auto list = stories(50);
    // Fifty stories at five a screen make pages 0 to 9. A page outside that range is clamped: 12
    // shows page 9, whose first story is 9 x 5 = 45, and -4 shows page 0.
    const struct {
        int page, shown, firstIndex;
        bool prev, next;
    } cases[] = {{0, 0, 0, false, true}, {1, 1, 5, true, true}, {9, 9, 45, true, false},
                 {12, 9, 45, true, false}, {-4, 0, 0, false, true}};
    for (const auto &c : cases) {
        const auto [image, lay] = r.List(list, c.page, Time{}, kZonedNow, "", false, kRotate, kNoUpdates);
        EXPECT_EQ(lay.Pages, 10);
        ASSERT_EQ(lay.Index.size(), 5u) << c.page;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(lay.Index[std::size_t(i)], c.firstIndex + i);
        EXPECT_EQ(lay.Prev != Rect{}, c.prev) << c.page;
        EXPECT_EQ(lay.Next != Rect{}, c.next) << c.page;
    }
    const auto [image, lay] = r.List(stories(7), 1, Time{}, kZonedNow, "", false, kRotate, kNoUpdates);
    EXPECT_EQ(lay.Pages, 2);
    EXPECT_EQ(lay.Index, (std::vector<int>{5, 6}));
}

TEST_F(FrontPageTest, RowsFollowTheLayout)
{
    // These panels show 5, 4, 4 and 3 rows, so twelve stories fill the first screen on each.
    for (const Panel p : {Panel{1620, 2160, false}, Panel{1620, 2160, true}, Panel{954, 1696, false},
                          Panel{954, 1696, true}}) {
        use(p);
        Renderer r;
        const Layout &l = layout();
        const auto [image, lay] = r.List(stories(12), 0, Time{}, kZonedNow, "", false, kRotate, kNoUpdates);
        EXPECT_EQ(image.width, l.Width);
        EXPECT_EQ(image.height, l.Height);
        ASSERT_EQ(lay.Rows.size(), std::size_t(l.perScreen));
        for (int i = 0; i < l.perScreen; ++i) {
            const int top = l.listTop + i * l.rowHeight;
            // Rows are half-open, so one row's bottom is the next row's top and no point falls in
            // two rows.
            EXPECT_EQ(lay.Rows[std::size_t(i)], (Rect{0, top, l.Width, top + l.rowHeight}));
            // The light grey separator closes every row.
            EXPECT_EQ(image.at(l.textLeft + 5, top + l.rowHeight - 1), LightGrey);
            EXPECT_EQ(image.at(l.Width - l.margin - 1, top + l.rowHeight - 1), LightGrey);
            EXPECT_EQ(image.at(l.Width - l.margin, top + l.rowHeight - 1), White);
        }
        // The black rule under the top bar.
        EXPECT_EQ(image.at(l.margin, scaled(254)), Black);
        // The rule's lower end is exclusive: at Scale 0.85 its rows run from round(215.9) = 216 to
        // 221 - 1 = 220.
        EXPECT_EQ(image.at(l.Width - l.margin - 1, scaled(260) - 1), Black);
        EXPECT_EQ(image.at(l.margin, scaled(260)), White);
    }
}

// (1990 - 290) / 5 gives rows of 340, so row 4 starts at 290 + 4 x 340 = 1650. Literal numbers
// catch an error in layout() that would shift both sides of the comparison in RowsFollowTheLayout.
TEST_F(FrontPageTest, LargePortraitRowsStartAt290And340High)
{
    use({1620, 2160, false});
    Renderer r;
    const auto [image, lay] = r.List(stories(10), 1, Time{}, kZonedNow, "", false, kRotate, kNoUpdates);
    ASSERT_EQ(lay.Rows.size(), 5u);
    EXPECT_EQ(lay.Rows[0], (Rect{0, 290, 1620, 630}));
    EXPECT_EQ(lay.Rows[4], (Rect{0, 1650, 1620, 1990}));
    EXPECT_EQ(lay.Index, (std::vector<int>{5, 6, 7, 8, 9}));
}

// Refresh and Rotate end at the right margin: 1620 - 100 = 1520, 954 - 52 = 902, 1696 - 85 = 1611.
// Turning the large panel moves each button right by 2160 - 1620 = 540 and keeps its size. An
// all-zero updates rectangle goes with kNoUpdates.
TEST_F(FrontPageTest, TopBarButtons)
{
    const struct {
        Panel panel;
        int updates;
        Rect refresh, exit, saved, rotate, updatesRect;
    } cases[] = {
        {{1620, 2160, false}, kNoUpdates, {1250, 84, 1520, 170}, {1040, 84, 1220, 170}, {810, 84, 1010, 170},
         {1330, 190, 1520, 244}, {}},
        {{1620, 2160, false}, kUpdates, {1250, 84, 1520, 170}, {1040, 84, 1220, 170}, {810, 84, 1010, 170},
         {1330, 190, 1520, 244}, {1070, 190, 1300, 244}},
        {{1620, 2160, true}, kUpdateReady, {1790, 84, 2060, 170}, {1580, 84, 1760, 170}, {1350, 84, 1550, 170},
         {1870, 190, 2060, 244}, {1610, 190, 1840, 244}},
        {{954, 1696, false}, kUpdates, {732, 71, 902, 145}, {618, 71, 718, 145}, {484, 71, 604, 145},
         {772, 162, 902, 207}, {608, 162, 758, 207}},
        {{954, 1696, true}, kNoUpdates, {1381, 71, 1611, 145}, {1202, 71, 1355, 145}, {1006, 71, 1176, 145},
         {1449, 162, 1611, 207}, {}},
    };
    for (const auto &c : cases) {
        use(c.panel);
        Renderer r;
        const auto [image, lay] = r.List(stories(3), 0, Time{}, kZonedNow, "", false, kRotate, c.updates);
        EXPECT_EQ(lay.Refresh, c.refresh) << c.panel.width << " " << c.panel.landscape;
        EXPECT_EQ(lay.Exit, c.exit);
        EXPECT_EQ(lay.Saved, c.saved);
        EXPECT_EQ(lay.Rotate, c.rotate);
        EXPECT_EQ(lay.Updates, c.updatesRect);
    }
}

TEST_F(FrontPageTest, ButtonStatesFillTheirButtons)
{
    use({1620, 2160, false});
    Renderer r;
    // A point 8 pixels in from the corner lies past the border, which is strokeWidth() = 4 pixels
    // here, so it shows the fill: black when filled, white when only outlined.
    const auto inside = [](const Image &image, Rect rect) { return image.at(rect.X0 + 8, rect.Y0 + 8); };
    const struct {
        bool loading;
        int rotate, updates;
        bool refreshFilled, rotateFilled, updatesFilled;
    } cases[] = {{false, kRotate, kUpdates, false, false, false},
                 {true, kLock, kUpdateReady, true, false, true},
                 {false, kLocked, kUpdates, false, true, false}};
    for (const auto &c : cases) {
        const auto [image, lay] = r.List(stories(3), 0, Time{}, kZonedNow, "", c.loading, c.rotate, c.updates);
        EXPECT_EQ(inside(image, lay.Refresh), c.refreshFilled ? Black : White);
        EXPECT_EQ(inside(image, lay.Rotate), c.rotateFilled ? Black : White);
        EXPECT_EQ(inside(image, lay.Updates), c.updatesFilled ? Black : White);
        EXPECT_EQ(inside(image, lay.Exit), White);
    }
}

TEST_F(FrontPageTest, NoStoriesShowsAMessageAndNoPager)
{
    use({1620, 2160, false});
    Renderer r;
    for (const bool loading : {false, true}) {
        const auto [image, lay] = r.List({}, 3, Time{}, kZonedNow, "", loading, kRotate, kNoUpdates);
        EXPECT_EQ(lay.Pages, 1);
        EXPECT_TRUE(lay.Rows.empty());
        EXPECT_TRUE(lay.Index.empty());
        EXPECT_EQ(lay.Prev, Rect{});
        EXPECT_EQ(lay.Next, Rect{});
        // Counts grey pixels in the 30 rows above half the screen height. Asking for more than 50
        // instead of exact pixels keeps the check independent of the wording and the glyph shapes.
        int grey = 0;
        for (int x = 0; x < image.width; ++x)
            for (int y = 1080 - 30; y < 1080; ++y)
                grey += image.at(x, y) == Grey;
        EXPECT_GT(grey, 50) << "message on the middle line";
        // Nothing in the pager band.
        for (int x = 0; x < image.width; x += 3)
            ASSERT_EQ(image.at(x, 2160 - 100), White);
    }
}

TEST_F(FrontPageTest, ThumbnailsAndTheTextBeside)
{
    use({1620, 2160, false});
    Renderer r;
    fixtures::PictureShelf shelf;
    // 900 x 600 has the 3:2 shape of the 270 x 180 thumbnail, so the crop keeps the whole picture.
    // Thumb stays unset, which makes thumb() turn to Load.
    shelf.pictures["pic"] = fixtures::gradient(900, 600);
    r.Load = shelf.source();
    const Layout &l = layout();
    // Long enough to reach the right margin without a thumbnail.
    auto withThumb = story(0, 1, "pic"), without = story(1);
    withThumb.Title = without.Title =
        "Parliament votes tonight on the long-awaited budget that reshapes spending on schools and roads";
    const auto [image, lay] = r.List({withThumb, without}, 0, Time{}, kZonedNow, "", false, kRotate, kNoUpdates);
    const PicturePtr thumb = r.thumb("pic");
    ASSERT_TRUE(thumb);
    // Here tx = 1620 - 100 - 270 = 1250 and ty = 290 + 36 = 326; the points checked are the four
    // corners and the centre.
    const int tx = l.Width - l.margin - l.thumbWidth, ty = lay.Rows[0].Y0 + scaled(36);
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {269, 0}, {0, 179}, {269, 179}, {135, 90}}) {
        const auto *p = &thumb->rgb[(std::size_t(y) * thumb->width + x) * 3];
        EXPECT_EQ(image.at(tx + x, ty + y), (Color{p[0], p[1], p[2]})) << x << "," << y;
    }
    EXPECT_EQ(image.at(tx - 1, ty), White);
    // Headline ink right of the thumbnail's gap only where there is no thumbnail.
    const auto blackIn = [&](Rect row, int x0, int x1) {
        int count = 0;
        for (int y = row.Y0 + scaled(30); y < row.Y0 + scaled(30) + 2 * scaled(60); ++y)
            for (int x = x0; x < x1; ++x)
                count += image.at(x, y) == Black;
        return count;
    };
    // The range starts at 1250 - 36 = 1214 and includes the thumbnail itself, so a count of 0 also
    // needs a picture without pure black in these rows.
    EXPECT_EQ(blackIn(lay.Rows[0], tx - l.thumbGap, l.Width), 0);
    EXPECT_GT(blackIn(lay.Rows[1], tx - l.thumbGap, l.Width - l.margin), 0);
    EXPECT_EQ(blackIn(lay.Rows[1], l.Width - l.margin, l.Width), 0);
}

TEST_F(FrontPageTest, BadgeOnlyForSeveralOutlets)
{
    const struct {
        Panel panel;
        int outlets;
        bool badge;
    } cases[] = {{{1620, 2160, false}, 1, false}, {{1620, 2160, false}, 3, true}, {{954, 1696, false}, 3, true}};
    for (const auto &c : cases) {
        use(c.panel);
        Renderer r;
        // The distances below are scaled one by one because rounding does not add up: at 0.85 the
        // parts 30, 60 and 8 give 26 + 51 + 7 = 84, while scaled(98) is 83.
        const Layout &l = layout();
        const auto [image, lay] = r.List({story(0, c.outlets)}, 0, Time{}, kZonedNow, "", false, kRotate, kNoUpdates);
        // One headline line and no summary put the source line here.
        const int y = lay.Rows[0].Y0 + scaled(30) + scaled(60) + scaled(8);
        // On the large panel y is 290 + 98 = 388, so 400 and 433 lie inside the badge and 434 is
        // the first row below it.
        EXPECT_EQ(image.at(l.textLeft + 2, y + scaled(10) + 2), c.badge ? Red : White);
        EXPECT_EQ(image.at(l.textLeft + 2, y + scaled(46) - 1), c.badge ? Red : White);
        EXPECT_EQ(image.at(l.textLeft + 2, y + scaled(46)), White);
    }
    EXPECT_EQ(internal::badge(3, false), "3 SOURCES");
    EXPECT_EQ(internal::badge(3, true), "3 SRC");
}

TEST_F(FrontPageTest, SourceLineGivesWay)
{
    Renderer r;
    Face &f = r.meta;
    const std::vector<rank::Ref> three{{"Alpha News", ""}, {"Beta Times", ""}, {"Gamma Post", ""}};
    const std::string full = "Alpha News · Beta Times · Gamma Post  —  3h ago";
    // Measuring the rooms with the face itself puts cases exactly on a limit: a text as wide as
    // the room fits, and one pixel less drops the next part. The offline note goes first, then
    // outlets from the end. The first outlet and the age stay even in a room of 10.
    const struct {
        int room;
        bool offline;
        std::string line;
    } cases[] = {
        {5000, true, full + "  —  saved for offline"},
        {5000, false, full},
        {f.width(full + "  —  saved for offline"), true, full + "  —  saved for offline"},
        {f.width(full + "  —  saved for offline") - 1, true, full},
        {f.width(full), true, full},
        {f.width(full) - 1, true, "Alpha News · Beta Times …  —  3h ago"},
        {f.width("Alpha News · Beta Times …  —  3h ago") - 1, false, "Alpha News …  —  3h ago"},
        {10, false, "Alpha News …  —  3h ago"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(internal::sourceLine(f, three, "3h ago", c.offline, c.room), c.line) << c.room;
    // A lone outlet has nothing to drop, so it gets no "…" even in 5 pixels.
    EXPECT_EQ(internal::sourceLine(f, {{"Solo", ""}}, "yesterday", false, 5), "Solo  —  yesterday");
}

TEST_F(FrontPageTest, DateLineGivesWayToTheStatus)
{
    Renderer r;
    Face &f = r.date;
    const std::string day = "Thu, Dec 17", status = "No connection — check Wi-Fi";
    const std::string withUpdated = day + "  ·  updated 5 min ago";
    const Time updated = kNow - 5min;
    const int gap = 40;
    // Without a status the room does not shorten the line, even at 100 pixels. With one, the limit
    // is both widths plus the gap: one pixel less removes the updated part, and the status is cut
    // only when the day alone still leaves too little.
    const struct {
        const char *name;
        Time updated;
        std::string status;
        int room;
        std::string line, shown;
    } cases[] = {
        {"no status", updated, "", 100, withUpdated, ""},
        {"never updated", Time{}, "", 900, day, ""},
        {"both fit", updated, status, f.width(withUpdated) + f.width(status) + gap, withUpdated, status},
        {"updated part goes first", updated, status, f.width(withUpdated) + f.width(status) + gap - 1, day, status},
        {"status cut after the updated part", updated, status, f.width(day) + f.width("No connection…") + gap + 2,
         day, "No connection…"},
    };
    for (const auto &c : cases) {
        const auto got = internal::dateLine(f, day, c.updated, kNow, c.status, c.room, gap);
        EXPECT_EQ(got.line, c.line) << c.name;
        EXPECT_EQ(got.status, c.shown) << c.name;
    }
}

}  // namespace
}  // namespace newsleaf::ui
