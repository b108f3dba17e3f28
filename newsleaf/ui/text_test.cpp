/*
 * Checks cleaning, wrapping, relative times and date forms, mostly from tables of input and
 * expected text. Cleaning and wrapping run through a Renderer so that real fonts decide which
 * glyphs exist and how wide words are; widths are therefore measured in the test instead of
 * written as numbers. Times are built from fixed dates and never read the clock, so results do not
 * depend on the day of the run.
 */
#include "newsleaf/ui/text.h"

#include <gtest/gtest.h>

#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui {
namespace {

using namespace std::chrono;

class TextTest : public ::testing::Test {
protected:
    Renderer r;
};

// Covers replaced spaces, dropped invisible characters, missing glyphs and malformed bytes. The
// symbol between two spaces goes but both spaces stay. A sequence cut short is not read as one bad
// character: each of its two bytes gives its own replacement.
TEST_F(TextTest, CleanKeepsOnlyWhatGoRegularCanShow)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"co\u00ADoperate", "cooperate"},
        {"ten\u00A0km", "ten km"},
        {"a\tb\nc", "a b c"},
        {"thin\u2009space\u202Fnarrow\u2002en\u2003em", "thin space narrow en em"},
        {"zero\u200Bwidth\u200C\u200Djoin\uFEFF", "zerowidthjoin"},
        {"sun \U0001F31E today", "sun  today"},
        {"caf\u00E9 na\u00EFve \u00DCber", "caf\u00E9 na\u00EFve \u00DCber"},
        {"\u65E5\u672C news", " news"},
        // Go Regular has the replacement character, one for each bad byte.
        {"bad \xFF\xFE bytes", "bad \uFFFD\uFFFD bytes"},
        {"cut \xE2\x82", "cut \uFFFD\uFFFD"},
        {"\u201Cquoted\u201D \u2014 dash", "\u201Cquoted\u201D \u2014 dash"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(r.clean(c.in), c.out) << c.in;
}

// Checks three properties instead of fixed lines, so the test does not hang on exact font metrics:
// no line is too wide, no line could have taken one more word, and joining the lines gives back
// the text with nothing lost.
TEST_F(TextTest, WrapFillsLinesGreedilyWithinTheWidth)
{
    Face &f = r.head;
    const std::string text = "The quick brown fox jumps over the lazy dog near the river bank";
    for (const int width : {200, 400, 700, 1200}) {
        const auto lines = r.wrap(f, text, width, 0);
        std::string back;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(f.width(lines[i]), width) << lines[i];
            // Greedy: the next line's first word would not have fitted.
            if (i + 1 < lines.size()) {
                const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
                EXPECT_GT(f.width(lines[i] + " " + next), width) << lines[i];
            }
            back += (i ? " " : "") + lines[i];
        }
        EXPECT_EQ(back, text) << width;
    }
}

// A line exactly as wide as the maximum fits, as "aaaa bbbb" does. The extra pixel in several
// widths absorbs a difference between measuring text and ellipsis apart and together. In the
// punctuation cases the comma still fits with the ellipsis, so it goes because of the trimming and
// not the width. With one word left, "aaaa…" may exceed the width because there is no space to cut
// at.
TEST_F(TextTest, WrapCases)
{
    Face &f = r.sum;
    const struct {
        const char *name;
        std::string text;
        int width;
        int maxLines;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", 300, 2, {}},
        {"only spaces", " \t\n ", 300, 0, {}},
        {"spaces collapse", "  one \t two\n", f.width("one two"), 0, {"one two"}},
        {"word wider than the maximum stands alone", "a extraordinarily b", f.width("a b"), 0,
         {"a", "extraordinarily", "b"}},
        {"lone wide word with a limit", "extraordinarily", 10, 1, {"extraordinarily"}},
        {"fits on the allowed lines", "aaaa bbbb cccc", f.width("aaaa bbbb"), 2, {"aaaa bbbb", "cccc"}},
        {"last line cut at a space for the ellipsis", "aaaa bbbb cccc dddd eeee",
         f.width("aaaa bbbb") + 1, 1, {"aaaa\u2026"}},
        {"punctuation dropped before the ellipsis", "aaaa bbbb, cccc dddd",
         f.width("aaaa bbbb,") + f.width("\u2026") + 1, 1, {"aaaa bbbb\u2026"}},
        {"semicolons and colons too", "aaaa bbbb;: cccc dddd", f.width("aaaa bbbb;:") + f.width("\u2026") + 1, 1,
         {"aaaa bbbb\u2026"}},
        {"second of two lines ends in the ellipsis", "aaaa bbbb cccc dddd eeee ffff",
         f.width("aaaa bbbb") + f.width("\u2026") + 1, 2, {"aaaa bbbb", "cccc dddd\u2026"}},
        {"one word left on the last line", "aaaa bbbbbbbbbbbbbbbb cccc", f.width("aaaa"), 1, {"aaaa\u2026"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(r.wrap(f, c.text, c.width, c.maxLines), c.lines) << c.name;
}

TEST_F(TextTest, WrapToTwoLinesOfThreeLinesWorth)
{
    Face &f = r.head;
    const std::string text = "Storm closes coastal roads as rivers rise, schools shut; ferries wait for calmer seas";
    // A third of the full width plus 20 pixels; the unlimited wrap is checked first, since with
    // fewer than three lines nothing would be cut.
    const int width = f.width(text) / 3 + 20;
    ASSERT_GE(r.wrap(f, text, width, 0).size(), 3u);
    const auto lines = r.wrap(f, text, width, 2);
    ASSERT_EQ(lines.size(), 2u);
    const std::string &last = lines[1];
    ASSERT_TRUE(last.ends_with("\u2026")) << last;
    // The ellipsis takes three bytes in UTF-8, so this leaves the text before it.
    const std::string kept = last.substr(0, last.size() - 3);
    EXPECT_LE(f.width(last), width);
    EXPECT_EQ(std::string(" ,;:").find(kept.back()), std::string::npos) << last;
    // Whole words only: what is kept is where a word of the text ends.
    const std::string joined = lines[0] + " " + kept;
    // rfind with position 0 can match only at the start, which makes it a prefix test without
    // searching further.
    ASSERT_EQ(text.rfind(joined, 0), 0u) << joined;
    // Within the text, because at least one word was left out. The next character is a space, or
    // punctuation trimmed ahead of the ellipsis.
    const char after = text[joined.size()];
    EXPECT_TRUE(after == ' ' || after == ',' || after == ';' || after == ':') << joined;
}

// Tests both sides of each limit: 119 seconds against 2 minutes, 47:59 hours against 48. The -3h
// case lies in the future. 9 days and 23 hours are 239 hours, and 239 / 24 is cut to 9.
TEST(AgoTest, RelativeTimes)
{
    const Time now = sys_days{2026y / December / 17} + 12h;
    const struct {
        system_clock::duration before;
        const char *text;
    } cases[] = {
        {0s, "just now"},
        {90s, "just now"},
        {-3h, "just now"},
        {119s, "just now"},
        {2min, "2 min ago"},
        {59min + 59s, "59 min ago"},
        {60min, "1h ago"},
        {119min, "1h ago"},
        {23h + 59min, "23h ago"},
        {24h, "yesterday"},
        {30h, "yesterday"},
        {47h + 59min, "yesterday"},
        {48h, "2d ago"},
        {50h, "2d ago"},
        {24h * 9 + 23h, "9d ago"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ago(now - c.before, now), c.text) << duration_cast<seconds>(c.before).count();
}

// The offsets move the date both ways: 02:00 on May 1 less five hours is still April 30, while
// 23:30 on December 31 plus one hour changes day, month and year.
TEST(DateTest, DateLineForms)
{
    const struct {
        Time at;
        seconds offset;
        const char *longForm, *shortForm, *monthDayForm;
    } cases[] = {
        {sys_days{2026y / December / 17} + 9h, 0s, "Thursday, December 17, 2026", "Thu, Dec 17", "Dec 17"},
        {sys_days{2026y / March / 3} + 1h, 0s, "Tuesday, March 3, 2026", "Tue, Mar 3", "Mar 3"},
        // The display zone decides the day.
        {sys_days{2026y / December / 31} + 23h + 30min, 1h, "Friday, January 1, 2027", "Fri, Jan 1", "Jan 1"},
        {sys_days{2026y / May / 1} + 2h, -5h, "Thursday, April 30, 2026", "Thu, Apr 30", "Apr 30"},
    };
    for (const auto &c : cases) {
        const ZonedTime t{c.at, c.offset};
        EXPECT_EQ(longDate(t), c.longForm);
        EXPECT_EQ(shortDate(t), c.shortForm);
        EXPECT_EQ(monthDay(t), c.monthDayForm);
    }
}

}  // namespace
}  // namespace newsleaf::ui
