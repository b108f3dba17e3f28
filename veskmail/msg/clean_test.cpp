/*
 * Checks the HTML cleaning end to end and pass by pass. Goldens and several inline cases go
 * through clean(), which supplies one fixed set of attachments and downloaded pictures, so their
 * expected output depends on those two tables as well as on the HTML. Other tests call single
 * passes such as flattenTables, inkColours and parseColour with inputs picked to sit on either
 * side of a limit. The rows of most tables print their input on failure, which tells which row
 * broke.
 */
#include "veskmail/msg/clean.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg {
namespace {

using testing::readFile;
using testing::sourcePath;

// The files and downloaded pictures every golden is cleaned with.
const std::vector<File> &files() {
    // The last entry has an empty path where the others name a stored file, so a page can refer to
    // a picture that has nothing on disk.
    static const std::vector<File> f = {
        {"cid:logo@shop|logo.png", "image/png", 20480, "/store/INBOX/7.files/00-logo.png", true},
        {"cid:doc@shop|doc.pdf", "application/pdf", 9000, "/store/INBOX/7.files/01-doc.pdf", true},
        {"cid:unsaved@shop|u.png", "image/png", 9000, "", true},
    };
    return f;
}

const std::map<std::string, WebImage> &images() {
    // Keys hold a bare ampersand, the form in which WebImageURLs reports the address. The
    // unreadable entry has no path and no size, while later.png, which web-pictures.html also
    // names, has no entry at all: two different ways for a picture to be unavailable.
    static const std::map<std::string, WebImage> m = {
        {"https://img.example.com/photo.jpg", {"/cache/photo.jpg", 1200, 800}},
        {"https://img.example.com/small.png", {"/cache/small.png", 200, 100}},
        {"https://img.example.com/a&b.png", {"/cache/a&b.png", 100, 50}},
        {"https://img.example.com/unreadable.png", {"", 0, 0}},
    };
    return m;
}

std::string clean(std::string_view html) { return cleanHTMLWeb(html, files(), images()); }

TEST(Patterns, AllCompile) {
    const internal::Patterns &p = internal::patterns();
    // RE2 does not throw on a bad pattern but records the error, so a typo would otherwise show up
    // just as a pattern that matches nothing. The list is kept by hand: a new member of Patterns
    // is checked once it is added here.
    for (const RE2 *re : {&p.head, &p.style, &p.script, &p.comment, &p.hidden, &p.picture, &p.src, &p.alt, &p.width,
                          &p.height, &p.table, &p.element, &p.styleAttr, &p.colourAttr, &p.bgcolourAttr, &p.cssColour,
                          &p.cssBackground, &p.rgb, &p.hex, &p.blockEnd, &p.anyTag, &p.blankRun, &p.remoteElement,
                          &p.remoteAttr, &p.anyStyleAttr, &p.cssUrl}) {
        EXPECT_TRUE(re->ok()) << re->pattern() << ": " << re->error();
        // Strictly less, because RE2 leaves the whole match out of this count; together with it a
        // pattern yields at most kMaxGroups submatches.
        EXPECT_LT(re->NumberOfCapturingGroups(), internal::kMaxGroups) << re->pattern();
    }
}

// Holds no setup; the parameter is the base name shared by an input and its golden in
// testdata/clean.
class Golden : public ::testing::TestWithParam<const char *> {};

TEST_P(Golden, CleanedAsRecorded) {
    std::string base = sourcePath("veskmail/msg/testdata/clean/") + GetParam();
    // The golden ends with one newline more than the cleaner returns, hence the one added here.
    EXPECT_EQ(clean(readFile(base + ".html")) + "\n", readFile(base + ".golden.html"));
}

// A new case needs its name here besides its two files; files alone are not picked up.
INSTANTIATE_TEST_SUITE_P(EdgeCases, Golden,
                         ::testing::Values("hidden-preheader", "unseen", "web-pictures", "inline-pictures",
                                           "nested-tables", "colours", "dark-backgrounds", "remote-references"),
                         [](const auto &info) {
                             std::string name = info.param;
                             // GoogleTest does not accept dashes in parameter names, so
                             // web-pictures runs as web_pictures. Names must still differ after
                             // the replacement.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(WebImageURLs, PicturesWorthFetchingInOrder) {
    auto urls = WebImageURLs(readFile(sourcePath("veskmail/msg/testdata/clean/web-pictures.html")));
    // Compared as a whole vector, so order counts. Pictures that images() already holds are listed
    // too, since the function is given nothing but the HTML.
    EXPECT_EQ(urls, (std::vector<std::string>{"https://img.example.com/photo.jpg", "https://img.example.com/small.png",
                                              "https://img.example.com/a&b.png", "https://img.example.com/unreadable.png",
                                              "https://img.example.com/later.png"}));
    // Each row is a single tag, so the result has one URL or none. One small dimension is enough
    // to drop a picture, as the last row shows with height 100 and width 1. The size is not
    // compared as a plain number: 3 is dropped, yet 03 is listed.
    const struct {
        std::string tag;
        bool listed;
    } cases[] = {
        {"<img src=\"HTTP://x.example/a.png\">", true},
        {"<img src=\"ftp://x.example/a.png\">", false},
        {"<img src=\"//x.example/a.png\">", false},
        {"<img alt=\"no source\">", false},
        {"<img src=\"https://x.example/a.png\" width=\"0\">", false},
        {"<img src=\"https://x.example/a.png\" height='3'>", false},
        {"<img src=\"https://x.example/a.png\" width=\"4\">", true},
        {"<img src=\"https://x.example/a.png\" width=\"03\">", true},
        {"<img src=\"https://x.example/a.png\" width=\"100\" width=\"1\">", true},  // only the first counts
        {"<img src=\"https://x.example/a.png\" height=\"100\" width=\"1\">", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebImageURLs(c.tag).size(), c.listed ? 1u : 0u) << c.tag;
}

TEST(Colours, ParsedAsTheMailWritesThem) {
    using internal::parseColour;
    // Percentages and fractions are cut, not rounded: 50% of 255 is 127.5 and gives 127, and 1.9
    // gives 1. A component that is no number, such as 1.2.3, counts as 0, and 300 is not clamped,
    // so callers may see values above 255. Short hex doubles each digit, and the alpha digits of
    // the 4 and 8 digit forms are dropped. Alpha in rgba decides recognition instead: 0.3 is a
    // colour, 0.2 is none.
    const struct {
        std::string text;
        bool recognised;
        int r, g, b;
    } cases[] = {
        {" Navy ", true, 0, 0, 128},
        {"lightslategrey", true, 119, 136, 153},
        {"#abc", true, 0xaa, 0xbb, 0xcc},
        {"#abcd", true, 0xaa, 0xbb, 0xcc},
        {"#a1b2c3", true, 0xa1, 0xb2, 0xc3},
        {"#a1b2c3d4", true, 0xa1, 0xb2, 0xc3},
        {"fff", true, 255, 255, 255},
        {"A1B2C3", true, 0xa1, 0xb2, 0xc3},
        {"rgb(10, 20, 30)", true, 10, 20, 30},
        {"RGB(10 20 30)", true, 10, 20, 30},
        {"rgb(50%, 50%, 50%)", true, 127, 127, 127},
        {"rgba(10,20,30,0.3)", true, 10, 20, 30},
        {"rgb(300, 1.9, 1.2.3)", true, 300, 1, 0},
        {"rgb(1e999, 0, 0)", false, 0, 0, 0},
        {"rgba(0, 0, 0, 0.2)", false, 0, 0, 0},
        {"rgba(0, 0, 0, .)", false, 0, 0, 0},
        {"solid 1px #336699", true, 0x33, 0x66, 0x99},
        {"#12345", false, 0, 0, 0},
        {"#1234567", false, 0, 0, 0},
        {"ggg", false, 0, 0, 0},
        {"inherit", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        auto colour = parseColour(c.text);
        // Stops the test at the first mismatch; the zeros in unrecognised rows are never compared.
        ASSERT_EQ(colour.has_value(), c.recognised) << c.text;
        if (colour) {
            EXPECT_EQ(colour->r, c.r) << c.text;
            EXPECT_EQ(colour->g, c.g) << c.text;
            EXPECT_EQ(colour->b, c.b) << c.text;
        }
    }
}

TEST(Colours, InkForPaleTextOnly) {
    using internal::inkFor;
    // Ink replaces a middle band: nearly white and nearly black text stays. For a grey, Y is the
    // channel over 255, so 216 gives 0.847 and 217 gives 0.851. Colours have a higher lower bound:
    // with weights 0.299, 0.587 and 0.114, green 100 has Y 0.23 and stays, while green 128 has
    // 0.295 and is inked. Blue 47 still passes as a grey, and one step more makes it a colour.
    const struct {
        internal::Colour colour;
        bool ink;
    } cases[] = {
        {{0x99, 0x99, 0x99}, true}, {{255, 255, 255}, false},
        {{216, 216, 216}, true},    {{217, 217, 217}, false},   // Y 0.847 and 0.851
        {{0x1a, 0x1a, 0x1a}, true}, {{5, 5, 5}, false},         // Y 0.102 and 0.0196
        {{0, 0, 47}, true},         {{0, 0, 48}, false},        // a grey above Y 0.02, a colour below 0.28
        {{0, 0, 128}, false},       {{255, 0, 0}, true},        {{0x33, 0x66, 0xcc}, true},
        {{0, 100, 0}, false},       {{0, 128, 0}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inkFor(c.colour).has_value(), c.ink) << c.colour.r << "," << c.colour.g << "," << c.colour.b;
    EXPECT_EQ(inkFor({0x99, 0x99, 0x99}), "#000000");
}

TEST(Colours, AClosingTagEndsItsElementAndEverythingOpenedInside) {
    // Grey text stays on the black block and turns black after it. The span and b are never
    // closed, so the closing div has to end them as well.
    EXPECT_EQ(clean("<div bgcolor=\"#000\"><span><b style=\"color:#999\">dark</b></div><b style=\"color:#999\">light</b>"),
              "<div bgcolor=\"#000\"><span><b style=\"color:#999\">dark</b></div><b style=\"color:#000000\">light</b>");
    // Closing tags without an open partner are ignored; if one of them ended the div, the grey
    // text would be inked.
    EXPECT_EQ(clean("<div bgcolor=\"#000\"></p></span><i style=\"color:#999\">x</i>"),
              "<div bgcolor=\"#000\"></p></span><i style=\"color:#999\">x</i>");
    // Void and self-closing tags inside the block must not keep the closing div from ending it.
    EXPECT_EQ(clean("<div bgcolor=\"#000\"><br><hr/><x-y /></div><i style=\"color:#999\">x</i>"),
              "<div bgcolor=\"#000\"><br><hr/><x-y /></div><i style=\"color:#000000\">x</i>");
}

// A million-element nest of unclosed tags followed by closing tags of absent
// and present names: the colour pass must stay linear.
TEST(Colours, CraftedNestingStaysLinear) {
    // 200,000 open spans meet as many closing b tags that match none of them. Searching all open
    // elements for each would take 4 * 10^10 steps; no clock is read, so such a slowdown shows as
    // a run that drags.
    const int depth = 200000;
    std::string html;
    html.reserve(depth * 24);
    html += "<div bgcolor=\"#000\">";
    for (int i = 0; i < depth; ++i)
        html += "<span>";
    for (int i = 0; i < depth; ++i)
        html += "</b>";
    html += "</div><p style=\"color:#999\">after</p>";
    std::string out = internal::inkColours(html);
    // Ink after the closing div proves that the dark block ended although every span inside it was
    // still open.
    EXPECT_TRUE(out.ends_with("</div><p style=\"color:#000000\">after</p>"));

    std::string tables;
    for (int i = 0; i < depth / 10; ++i)
        tables += "<table><tr><td>";
    std::string flat = internal::flattenTables(tables, 4);
    // The first 4 of 20,000 nested tables keep their 15 characters, and the other 19,996 shrink to
    // the 10 of two div tags: 60 + 199,960 = 200,020.
    EXPECT_EQ(flat.size(), tables.size() - (depth / 10 - 4) * std::string("<table><tr><td>").size() +
                               (depth / 10 - 4) * std::string("<div><div>").size());
}

TEST(Tables, StrayTagsAroundTables) {
    // Closing table tags with nothing open are dropped, but rows and cells outside a table are
    // left alone.
    EXPECT_EQ(internal::flattenTables("</table></table><tr><td>x</td></tr>", 4), "<tr><td>x</td></tr>");
    // At limit 1 the inner table and its cell each become a div and the row tag vanishes; limit 0
    // does the same to the outermost table.
    EXPECT_EQ(internal::flattenTables("<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>", 1),
              "<table><tr><td><div><div>x</div></div></td></tr></table>");
    EXPECT_EQ(internal::flattenTables("<TABLE><TR><TD>x</TD></TR></TABLE>", 0), "<div><div>x</div></div>");
}

TEST(RemoteReferences, NoneSurviveEntityOrQuoteTricks) {
    // Entities are decoded before url( is looked for and the value is escaped again, which is why
    // a quote comes back as a numeric entity. A closing bracket inside quotes does not end the
    // url, and an unclosed one takes the rest of the value. Names must match whole: data-src and
    // basefont stay.
    const struct {
        std::string in, out;
    } cases[] = {
        {"<div style=\"background:url&#40;https://e.example/a.png&#41;\">x</div>", "<div style=\"background:\">x</div>"},
        {"<div style=background:url(https://e.example/a.png)>x</div>", "<div style=background:>x</div>"},
        {"<div style=\"background:url('https://e.example/a).png')\">x</div>", "<div style=\"background:\">x</div>"},
        {"<div style=\"background:url(https://e.example/never-closed\">x</div>", "<div style=\"background:\">x</div>"},
        {"<div style=\"font-family:&quot;A&quot;;background:URL( x.png )\">x</div>",
         "<div style=\"font-family:&#34;A&#34;;background:\">x</div>"},
        {"<p style=\"color:#000\" style=\"background:url(x.png)\">x</p>", "<p style=\"color:#000\" style=\"background:\">x</p>"},
        {"<td BACKGROUND=\"a.png\" data-src=\"kept\">x</td>", "<td data-src=\"kept\">x</td>"},
        {"<LINK rel=stylesheet href=x.css><IFRAME SRC=x></IFRAME><basefont size=3>", "<basefont size=3>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clean(c.in), c.out) << c.in;
}

TEST(TextFromHTML, BlocksBecomeLinesAndBlankRunsOneBlankLine) {
    // Cells join without a blank, giving cd, while the end of a table leaves an empty line. The
    // split literal before the 5 is needed because a hex escape would otherwise swallow that
    // digit.
    const struct {
        std::string html, text;
    } cases[] = {
        {"<p>First paragraph.</p><div></div><div> </div><div>\n</div><p>Second&nbsp;one.</p>",
         "First paragraph.\n\nSecond one."},
        {"<head><title>t</title></head><style>x</style><div style=\"display:none\">hidden</div>Hi<br>there<BR/>you",
         "Hi\nthere\nyou"},
        {"<h1>Title</h1><ul><li>a</li><li>b</li></ul><table><tr><td>c</td><td>d</td></tr></table>e",
         "Title\na\nb\ncd\n\ne"},
        // "euro" needs its semicolon; "not" and "amp" are legacy names that do not.
        {"  Fish &amp; chips &lt;3 &#8364;5 &euro &euro; &notit; &amp</p>  ",
         "Fish & chips <3 \xe2\x82\xac" "5 &euro \xe2\x82\xac \xc2\xacit; &"},
        {"a <!-- <p>no</p> --> b\t\t c", "a b c"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextFromHTML(c.html), c.text) << c.html;
}

TEST(Heavy, AtTheThresholds) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Each limit is exclusive and tested alone: 150 table tags are just 150 angle brackets and
    // 1,050 bytes, far below the other two limits.
    EXPECT_FALSE(Heavy(repeat("<table>", 150)));
    EXPECT_TRUE(Heavy(repeat("<TABLE>", 151)));
    EXPECT_FALSE(Heavy(repeat("<", 3000)));
    EXPECT_TRUE(Heavy(repeat("<", 3001)));
    EXPECT_FALSE(Heavy(std::string(409600, 'x')));
    EXPECT_TRUE(Heavy(std::string(409601, 'x')));
}

}  // namespace
}  // namespace vesk::msg
