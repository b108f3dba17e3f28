// Feed text made plain, and shortened for the page.
#include <gtest/gtest.h>

#include "newsleaf/feeds/feeds.h"

namespace newsleaf::feeds {
namespace {

// The rows follow Clean's steps: an ampersand escaped twice needs both decodings, and escaped tags
// go only because they are decoded before tags are removed. The closing phrase is cut at the end
// of the text alone, so "Read more about the storm" stays whole.
TEST(Clean, DecodesDropsTagsCollapsesAndRemovesTheTrailer)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {"Tom &amp;amp; Jerry", "Tom & Jerry"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;p&gt;Escaped &lt;b&gt;markup&lt;/b&gt;&lt;/p&gt;", "Escaped markup"},
        {"<p>One</p><p>two<br/>three</p>", "One two three"},
        {"<a\nhref=\"x\">across\nlines</a>", "across lines"},
        {"caf&eacute; &#8211; &#x2014; &copy 2026 &nbsp;x", "café – — © 2026 \u00a0x"},
        {"&notit; &notin; &bogus; & alone &#; &#xZZ;", "¬it; ∉ &bogus; & alone &#; &#xZZ;"},
        {"&#150; means a dash, &#0; is no character", "– means a dash, \uFFFD is no character"},
        {"  many \t\n  spaces \r\n ", "many spaces"},
        {"Storm hits. Continue reading…", "Storm hits."},
        {"Storm hits. continue reading...", "Storm hits."},
        {"Storm hits <a href=\"/x\">Read more</a>", "Storm hits"},
        {"Storm hits. Read the full story  ", "Storm hits."},
        {"Storm hits. READ THE FULL ARTICLE ...", "Storm hits."},
        {"Read more about the storm", "Read more about the storm"},
        {"an open < bracket stays", "an open < bracket stays"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Clean(c.input), c.expected) << c.input;
}

TEST(Shorten, CutsAtASentenceMarkOrAWord)
{
    // Eighty times "word ", ASCII throughout, so bytes and characters count the same and a space
    // stands at each position 5k + 4.
    const std::string words = [] {
        std::string text;
        while (text.size() < 400)
            text += "word ";
        return text.substr(0, 400);
    }();
    // A full stop at byte 250 of a 400-character text: the cut ends there.
    std::string late = words;
    late[250] = '.';
    // 250 lies beyond 320 / 2 = 160, and the mark itself is kept, hence 251 bytes.
    EXPECT_EQ(Shorten(late, 320), late.substr(0, 251));
    // One at byte 100 is too early: the last space before 320, then "…".
    std::string early = words;
    early[100] = '.';
    // Position 319 is itself a space (5 * 63 + 4), so the text kept is bytes 0 to 318.
    const std::string expected = early.substr(0, early.rfind(' ', 319)) + "…";
    EXPECT_EQ(Shorten(early, 320), expected);

    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    // In the 24-character row the cut leaves "four - " at the end; the last space goes, then the
    // dash with the blank before it. "exactly ten" has 11 characters, just the limit, and comes
    // back untouched.
    const std::vector<Case> cases{
        {"short enough", 320, "short enough"},
        {"exactly ten", 11, "exactly ten"},
        {"one, two; three: four - five six", 24, "one, two; three: four…"},
        {"Yes! and then some more words", 12, "Yes! and…"},
        {"abcdefghijklmnop", 8, "abcdefgh…"},
        // Counted in characters, cut on a character boundary.
        {"ééééé ééééé ééééé", 8, "ééééé…"},
        {"Ünïcödé text here. And more", 20, "Ünïcödé text here."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shorten(c.text, c.n), c.expected) << c.text;
}

}  // namespace
}  // namespace newsleaf::feeds
