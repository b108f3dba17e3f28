/*
 * Checks the layout by running real articles through layOut with the built-in fonts and reading
 * the resulting ops back: their text, order, page and position. Expected positions are worked out
 * by hand from the geometry and the style numbers, so a changed margin, leading or gap shows up
 * here as a failed number. Widths come from the fonts themselves, which keeps the tests free of
 * fixed glyph measurements. Several tests pick ops by index, and so depend on the order in which
 * layOut draws.
 */
#include "newsleaf/pdf/layout.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <cmath>

namespace newsleaf::pdf {
namespace {

using namespace std::chrono;

// Gives each test freshly loaded fonts, so no cached advances carry over from one test to the
// next.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto loaded = Fonts::load();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use fonts
        // without checking them.
        ASSERT_TRUE(loaded) << loaded.error().message();
        fonts = std::move(loaded).value();
    }

    // The defaults mean the default page size and an empty picture source, with which layOut skips
    // image blocks.
    Laid lay(const Article &article, double width = 0, double height = 0, const PictureSource &pictures = {})
    {
        return layOut(article, Geometry::of(width, height), fonts, pictures);
    }

    // The text ops of all pages, as (page, text) in order.
    static std::vector<std::pair<std::size_t, std::u32string>> texts(const Laid &laid)
    {
        std::vector<std::pair<std::size_t, std::u32string>> out;
        for (std::size_t p = 0; p < laid.pages.size(); ++p)
            for (const Op &op : laid.pages[p])
                if (op.kind == 't')
                    out.emplace_back(p, op.s);
        return out;
    }

    Fonts fonts;
};

// The smallest article the tests build on: no blocks, note or dates. It puts the masthead, title
// and source first among the texts, so whatever a test adds to the body starts at index 3.
Article plain()
{
    Article a;
    a.Title = "A title";
    a.Source = "BBC";
    a.Link = "https://example.org/story";
    return a;
}

TEST(Geometry, FollowsThePageWidth)
{
    // The expected values follow the field order of Geometry: width, height, margin, top, bottom,
    // text. The row with height 300 shows that a zero width discards the height too, and widths
    // 399 and 400 sit on either side of the change to small margins, where the text width falls
    // from 359 to 308.
    struct Case {
        double w, h;
        Geometry want;
    } cases[] = {
        {0, 0, {509, 679, 46, 50, 56, 417}},
        {0, 300, {509, 679, 46, 50, 56, 417}},
        {260, 462, {260, 462, 20, 24, 44, 220}},
        {399, 600, {399, 600, 20, 24, 44, 359}},
        {400, 600, {400, 600, 46, 50, 56, 308}},
    };
    for (const Case &c : cases) {
        const Geometry g = Geometry::of(c.w, c.h);
        // Exact comparison is fine here, since these are whole numbers that a double holds without
        // rounding.
        EXPECT_EQ(g.width, c.want.width) << c.w;
        EXPECT_EQ(g.height, c.want.height) << c.w;
        EXPECT_EQ(g.margin, c.want.margin) << c.w;
        EXPECT_EQ(g.top, c.want.top) << c.w;
        EXPECT_EQ(g.bottom, c.want.bottom) << c.w;
        EXPECT_EQ(g.text, c.want.text) << c.w;
    }
}

TEST_F(LayoutTest, WrapBreaksAtWhiteSpaceAndCutsLongWords)
{
    Font &f = fonts[kRegular];
    // The cases give their widths as a number of digits, which holds only if the ten digits are
    // equally wide; the loop below makes sure of that before anything relies on it.
    const double digit = f.width(U"0", 10);
    ASSERT_GT(digit, 0);
    for (char32_t c : std::u32string_view(U"123456789"))
        ASSERT_DOUBLE_EQ(f.width(std::u32string(1, c), 10), digit) << "digits of equal width";
    const double space = f.width(U" ", 10);

    struct Case {
        const char *text;
        double max;
        std::vector<std::u32string> want;
    } cases[] = {
        {"", 100, {}},
        {" \t\n ", 100, {}},
        {"  11   22\n33  ", 1000, {U"11 22 33"}},
        {"11\u00a022\u200333\u300044", 1000, {U"11 22 33 44"}},
        // A line of exactly the width fits; a hair less does not.
        {"1111 2222", 8 * digit + space, {U"1111 2222"}},
        {"1111 2222", 8 * digit + space - 0.01, {U"1111", U"2222"}},
        // The rest of a cut word goes on with the next word.
        {"11 2222222222 33", 4 * digit + space, {U"11", U"2222", U"2222", U"22 33"}},
        {"2222222222", 4 * digit, {U"2222", U"2222", U"22"}},
        {"22222222", 4 * digit, {U"2222", U"2222"}},
        // A character wider than the width still makes a line of its own.
        {"12", digit / 2, {U"1", U"2"}},
        {"1 2", digit / 2, {U"1", U"2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrap(toUtf32(c.text), f, 10, c.max), c.want) << c.text;

    // A page's worth of text without a blank still comes out in lines.
    const auto cut = wrap(std::u32string(100001, U'2') + U" 33", f, 10, 4 * digit + space);
    ASSERT_EQ(cut.size(), 25001u);
    EXPECT_EQ(cut.front(), U"2222");
    // The last full piece, just before the line that holds the rest.
    EXPECT_EQ(cut[24999], U"2222");
    EXPECT_EQ(cut.back(), U"2 33");
}

TEST_F(LayoutTest, CharactersWithoutGlyphsTakeNoWidth)
{
    Font &f = fonts[kRegular];
    EXPECT_EQ(f.glyph(U'\U0001F600').id, 0u);
    EXPECT_EQ(f.glyph(U'\U0001F600').advance, 0);
    // The characters without a glyph stand both inside and at the end of the text, and neither
    // place may change the sum.
    EXPECT_DOUBLE_EQ(f.width(U"a\U0001F600b\U0001F4F0", 11), f.width(U"ab", 11));
    EXPECT_NE(f.glyph(U'\u00e9').id, 0u);
    EXPECT_GT(f.upem, 0);
    EXPECT_GT(f.asc, 0);
    EXPECT_LT(f.desc, 0);
    // The box runs upwards from the baseline, so its bottom edge is negative and its top edge
    // positive.
    EXPECT_LT(f.bbox[1], 0);
    EXPECT_GT(f.bbox[3], 0);
}

TEST_F(LayoutTest, AnArticleWithoutBodyIsOnePage)
{
    const Laid laid = lay(plain());
    ASSERT_EQ(laid.pages.size(), 1u);
    // The ops come in drawing order with the two footers last. The footer keeps its double blanks
    // because it does not pass through wrap.
    const std::vector<std::pair<std::size_t, std::u32string>> want = {
        {0, U"NEWS LEAF"}, {0, U"A title"},  {0, U"BBC"}, {0, U"Source: https://example.org/story"},
        {0, U"News Leaf  \u00b7  BBC"}, {0, U"1 / 1"}};
    EXPECT_EQ(texts(laid), want);

    const Page &page = laid.pages[0];
    // The masthead is the first op and the title the second, which the indexes below depend on.
    EXPECT_EQ(page[0].f, kBold);
    EXPECT_DOUBLE_EQ(page[0].y, 57);  // top margin + 7
    // The title's baseline: y + 0.82 s + (L - s) / 2, y = top margin + 18.
    EXPECT_DOUBLE_EQ(page[1].y, 68 + 0.82 * 21 + 2.5);
    EXPECT_EQ(page[1].size, 21);
    std::vector<const Op *> rules;
    for (const Op &op : page)
        if (op.kind == 'r')
            rules.push_back(&op);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]->w, 48);
    EXPECT_EQ(rules[0]->h, 1.6);
    // y after the meta line: 68 + 26 + 6 + 13, then 8 more.
    EXPECT_DOUBLE_EQ(rules[0]->y, 121);
    // Half the text width of 417.
    EXPECT_DOUBLE_EQ(rules[1]->w, 208.5);
    // The short rule moves the cursor on by 12, and the closing rule leaves 10 before itself,
    // which gives 143.
    EXPECT_DOUBLE_EQ(rules[1]->y, 121 + 12 + 10);
    const Op &label = page.back();
    EXPECT_DOUBLE_EQ(label.y, 679 - 0.45 * 56);
    // Compared with a tolerance because the label's x was found by subtracting the same width, and
    // adding it back can round.
    EXPECT_NEAR(label.x + fonts[kRegular].width(label.s, 7.5), 509 - 46, 1e-9);
}

TEST_F(LayoutTest, DatesAreWrittenInTheirOwnZone)
{
    // Three in the morning UTC is still the evening before in New York but noon in Tokyo, so the
    // same instant has to give two dates. The Berlin case goes the other way: 23:00 UTC is
    // midnight there, which turns day, month and year at once.
    const auto at = date::sys_days{date::year{2024} / 3 / 5} + hours{3};
    struct Case {
        When when;
        const char *want;
    } cases[] = {
        {{at, nullptr}, "March 5, 2024"},
        {{at, date::locate_zone("America/New_York")}, "March 4, 2024"},
        {{at, date::locate_zone("Asia/Tokyo")}, "March 5, 2024"},
        {{date::sys_days{date::year{2000} / 12 / 31} + hours{23}, date::locate_zone("Europe/Berlin")}, "January 1, 2001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(longDate(c.when), c.want);

    Article a = plain();
    a.Published = {at, date::locate_zone("America/New_York")};
    // 365 days lead to March 5, 2025, and the other 35 to April 9. Without a zone the date is
    // taken in UTC.
    a.Saved = {at + days{400}, nullptr};
    a.Note = "Only the summary was available.";
    const auto t = texts(lay(a));
    // Masthead, title, meta line, note, saved line and two footers, each short enough for one
    // line.
    ASSERT_EQ(t.size(), 7u);
    // A paragraph: wrapping joins its words with single blanks.
    EXPECT_EQ(t[2].second, U"BBC \u00b7 March 4, 2024");
    EXPECT_EQ(t[3].second, U"Only the summary was available.");
    EXPECT_EQ(t[4].second, U"Saved April 9, 2025 from https://example.org/story");
}

TEST_F(LayoutTest, PicturesAreSizedToTheColumnAndHalfThePage)
{
    // A page of 0 stands for the default size, otherwise it is the width of a page 462 high. Half
    // the usable height is (679 - 50 - 56) / 2 = 286.5 on the default page and (462 - 24 - 44) / 2
    // = 197 on the small one.
    struct Case {
        const char *what;
        int W, H;
        double page;
        double w, h;
    } cases[] = {
        {"wide, cut to the text width", 2000, 1000, 0, 417, 208.5},
        {"tall, half the usable height", 300, 2000, 0, 286.5 * 300 / 2000, 286.5},
        {"small, 0.75 point a pixel", 200, 100, 0, 150, 75},
        {"wide on the small page", 2000, 1000, 260, 220, 110},
        {"tall on the small page", 300, 2000, 260, 197.0 * 300 / 2000, 197},
    };
    for (const Case &c : cases) {
        Article a = plain();
        a.Blocks = {{false, "https://img/1", "A caption"}};
        // Supplies the same size for whatever image is asked for, so the result depends on the
        // case alone.
        const Laid laid =
            lay(a, c.page, c.page ? 462 : 0, [&](const std::string &) { return Picture{"jpeg", c.W, c.H}; });
        ASSERT_EQ(laid.pictures.size(), 1u) << c.what;
        // Stays null if no picture op is on the first page, which the assertion below reports
        // before it is dereferenced.
        const Op *picture = nullptr;
        for (const Op &op : laid.pages[0])
            if (op.kind == 'i')
                picture = &op;
        ASSERT_NE(picture, nullptr) << c.what;
        EXPECT_DOUBLE_EQ(picture->w, c.w) << c.what;
        EXPECT_DOUBLE_EQ(picture->h, c.h) << c.what;
        EXPECT_EQ(picture->x, Geometry::of(c.page, 462).margin) << c.what;
        EXPECT_EQ(picture->img, 0) << c.what;
        const auto t = texts(laid);
        // The caption follows the masthead, title and source, so it is the fourth text.
        EXPECT_EQ(t[3].second, U"A caption") << c.what;
    }
}

TEST_F(LayoutTest, PicturesThatCannotBeSuppliedAreLeftOutWithTheirCaptions)
{
    Article a = plain();
    // Two ways of not getting a picture, no value and a width of zero, stand between blocks that
    // do work, so a skipped block must not stop those after it.
    a.Blocks = {{false, "", "Before"},
                {false, "https://img/missing", "Missing caption"},
                {false, "https://img/empty", "Empty caption"},
                {false, "https://img/ok", "Shown caption"},
                {false, "https://img/ok", ""}};
    const PictureSource source = [](const std::string &image) -> std::optional<Picture> {
        if (image.ends_with("missing"))
            return std::nullopt;
        if (image.ends_with("empty"))
            return Picture{"jpeg", 0, 100};
        return Picture{"jpeg", 40, 30};
    };
    const Laid laid = lay(a, 0, 0, source);
    // The same image is used twice and stored twice, once for each block that shows it.
    EXPECT_EQ(laid.pictures.size(), 2u);
    std::vector<std::u32string> shown;
    for (const auto &[page, text] : texts(laid))
        shown.push_back(text);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), U"Shown caption"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), U"Missing caption"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), U"Empty caption"), 0);

    // Without a picture source the captions have to go as well as the pictures.
    const Laid without = lay(a);
    EXPECT_TRUE(without.pictures.empty());
    for (const auto &[page, text] : texts(without))
        EXPECT_NE(text, U"Shown caption");
}

// The y where the line of a paragraph ended, from its text op.
double lineEnd(const Op &op, double leading)
{
    // Undoes the baseline formula in Layouter::para and adds the leading, which gives the cursor
    // just below the line. The two must be changed together.
    return op.y - 0.82 * op.size - 0.5 * (leading - op.size) + leading;
}

TEST_F(LayoutTest, AHeadingNearTheFootMovesToTheNextPage)
{
    const Geometry g = Geometry::of(0, 0);
    const double limit = g.height - g.bottom;
    bool moved = false, stayed = false;
    // Adds lines until the heading no longer fits. The body starts at 133 and each line takes 7 +
    // 16 = 23. After 18 lines the heading would end its claim at 547 + 63 = 610, within 623; after
    // 19 it would be 570 + 63 = 633, so it moves.
    for (int lines = 10; lines < 30; ++lines) {
        Article a = plain();
        for (int i = 0; i < lines; ++i)
            a.Blocks.push_back({false, "", "Line"});
        a.Blocks.push_back({true, "", "Heading"});
        const Laid laid = lay(a);
        std::size_t page = 0, at = 0;
        for (std::size_t p = 0; p < laid.pages.size(); ++p)
            for (std::size_t i = 0; i < laid.pages[p].size(); ++i)
                if (laid.pages[p][i].s == U"Heading")
                    page = p, at = i;
        ASSERT_TRUE(page == 0 || page == 1) << lines;
        if (page == 0) {
            const Op &previous = laid.pages[0][at - 1];
            // The heading's space before, its leading and the room kept after it, counted from the
            // end of the line above.
            EXPECT_LE(lineEnd(previous, 16) + 12 + 17 + 34, limit) << lines;
            stayed = true;
            continue;
        }
        // On the new page it is first, without the space before it.
        ASSERT_EQ(at, 0u) << lines;
        EXPECT_DOUBLE_EQ(laid.pages[1][0].y, g.top + 0.82 * 12.5 + 0.5 * (17 - 12.5)) << lines;
        const Page &first = laid.pages[0];
        // The footers are at the end of the page, so the last body line has to be searched for.
        const Op *previous = nullptr;
        for (const Op &op : first)
            if (op.s == U"Line")
                previous = &op;
        ASSERT_NE(previous, nullptr);
        const double end = lineEnd(*previous, 16);
        EXPECT_GT(end + 12 + 17 + 34, limit) << lines;
        // A text line, which keeps nothing after it, would still have fit.
        if (end + 7 + 16 <= limit) {
            // The same article with the heading turned into a text line, which needs 23 points
            // instead of 63. If it stays on the first page, it was the kept room that moved the
            // heading.
            Article text = a;
            text.Blocks.back() = {false, "", "Heading"};
            const Laid plainLaid = lay(text);
            bool onFirst = false;
            for (const Op &op : plainLaid.pages[0])
                onFirst = onFirst || op.s == U"Heading";
            EXPECT_TRUE(onFirst) << lines;
            moved = true;
        }
        // The first count at which the heading moves is the one that matters; later ones would add
        // nothing.
        break;
    }
    // Both outcomes must have occurred, or the loop could pass without having tested the boundary.
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(moved);
}

TEST_F(LayoutTest, EveryPageGetsItsFooter)
{
    Article a = plain();
    for (int i = 0; i < 80; ++i)
        a.Blocks.push_back({false, "", "A paragraph of some length that wraps over more than one line on the page."});
    const Laid laid = lay(a, 260, 462);
    // Guards against a layout so short that the loop below would prove little.
    ASSERT_GT(laid.pages.size(), 3u);
    const Geometry g = Geometry::of(260, 462);
    for (std::size_t p = 0; p < laid.pages.size(); ++p) {
        const Page &page = laid.pages[p];
        ASSERT_GE(page.size(), 2u);
        // finish appends the source and then the page label after everything else, so they are the
        // last two ops. The closing loop leaves out just these two, since they belong in the foot.
        const Op &left = page[page.size() - 2];
        const Op &right = page.back();
        EXPECT_EQ(left.s, U"News Leaf  \u00b7  BBC");
        EXPECT_EQ(right.s, toUtf32(std::to_string(p + 1) + " / " + std::to_string(laid.pages.size())));
        EXPECT_DOUBLE_EQ(right.y, 462 - 0.45 * 44);
        // The label ends at the right margin, 260 - 20 = 240, whatever its page number.
        EXPECT_NEAR(right.x + fonts[kRegular].width(right.s, 7.5), 240, 1e-9);
        // Nothing else reaches into the space kept free at the foot.
        for (std::size_t i = 0; i + 2 < page.size(); ++i)
            EXPECT_LE(page[i].y, g.height - g.bottom) << p << " " << i;
    }
}

}  // namespace
}  // namespace newsleaf::pdf
