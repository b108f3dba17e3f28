/*
 * Runs extraction over small pages built in memory and compares the resulting blocks with expected
 * ones. Most inputs pass through words(), which makes text of an exact byte length, and page(),
 * which wraps it in a document; extract() then returns the blocks, or an empty list after
 * recording a failure. The ParagraphScores tests go one level lower: they parse with gumbo
 * themselves and look nodes up by id in the score table. Paragraph lengths are chosen to sit on
 * either side of a limit, so changing a number in a test usually changes which rule it exercises.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "newsleaf/article/article.h"
#include "newsleaf/article/main_text.h"
#include "newsleaf/article/node_text.h"

namespace newsleaf::article {

// Found by argument-dependent lookup, so it must stay in Block's namespace, outside the unnamed
// one. Without it a failed comparison would print a Block as raw bytes.
void PrintTo(const Block &b, std::ostream *os)
{
    *os << (b.Heading ? "heading " : "") << (b.Image.empty() ? "" : "picture " + b.Image + " ") << '"' << b.Text
        << '"';
}

namespace {

// The story lies in a directory, so the two kinds of relative address differ: fig.jpg becomes
// /world/fig.jpg, while /p.jpg becomes /p.jpg at the root.
const std::optional<std::string> kBase = "https://news.example/world/story.html";

// Exactly n bytes of plain words; the seed keeps paragraphs apart.
std::string words(std::size_t n, char seed = 'a')
{
    // The text is 5 bytes, then grows by 6 per word, and is cut back to n. n must be at least 1,
    // because back() needs a character to look at.
    std::string text;
    while (text.size() < n)
        text += text.empty() ? std::string(1, seed) + "lpha" : std::string(" word") + seed;
    text.resize(n);
    // A cut after 6, 12, 18 and so on ends on a space, which extraction would trim and so shorten
    // the text. words(6) would be "alpha " and becomes "alphax"; words(300) ends in x for the same
    // reason.
    if (text.back() == ' ')
        text.back() = 'x';
    return text;
}

std::string page(const std::string &body, const std::string &head = "")
{
    return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

std::vector<Block> extract(const std::string &html, const std::optional<std::string> &base = kBase)
{
    auto blocks = Extract(html, base);
    // A non-fatal check, so the helper can return a value; the error is read just when the result
    // holds no blocks. The caller then compares against an empty list.
    EXPECT_TRUE(blocks) << blocks.error().message();
    return blocks ? *blocks : std::vector<Block>{};
}

Block text(std::string t) { return Block{.Heading = false, .Image = {}, .Text = std::move(t)}; }
Block heading(std::string t) { return Block{.Heading = true, .Image = {}, .Text = std::move(t)}; }
Block picture(std::string address, std::string caption = {})
{
    return Block{.Heading = false, .Image = std::move(address), .Text = std::move(caption)};
}

// The article has 300 bytes, too few to be taken outright, so scores decide. The div collects 4 ×
// 250 = 1000, while a parent shared by both could gather at most three quarters of each, 750 + 225
// = 975. The div therefore stays ahead and the article's paragraph is absent from the result.
TEST(Extract, ArticleWithLittleTextGivesWayToBestScoredContainer)
{
    std::string main;
    std::vector<Block> expected;
    for (char seed : {'m', 'n', 'o', 'p'}) {
        main += "<p>" + words(250, seed) + "</p>";
        expected.push_back(text(words(250, seed)));
    }
    const std::string html = page("<article><p>" + words(300, 't') + "</p></article><div id=main>" + main + "</div>");
    EXPECT_EQ(extract(html), expected);
}

// The article holds 300 + 201 = 501 bytes, just past the limit, and is chosen although the div's
// paragraph is longer at 900 bytes.
TEST(Extract, ArticleAboveFiveHundredBytesWinsOverScoredContainer)
{
    const std::string html = page("<div><p>" + words(900, 'd') + "</p></div><article><p>" + words(300, 'a') +
                                  "</p><p>" + words(201, 'b') + "</p></article>");
    EXPECT_EQ(extract(html), (std::vector<Block>{text(words(300, 'a')), text(words(201, 'b'))}));
}

// One byte more, 601 against 600, is enough to replace the earlier choice. The result holds the
// last article alone, so articles are not joined together.
TEST(Extract, LaterArticleReplacesOnlyWhenStrictlyLonger)
{
    const std::string html = page("<article><p>" + words(600, 'a') + "</p></article><article><p>" +
                                  words(600, 'b') + "</p></article><article><p>" + words(601, 'c') +
                                  "</p></article>");
    EXPECT_EQ(extract(html), std::vector<Block>{text(words(601, 'c'))});
}

// Frees the whole tree with the same default options that gumbo_parse uses. Node pointers,
// including the keys in Scores, are valid only while the output lives.
struct GumboDeleter {
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Depth-first search that returns the first match in document order. It stops at nodes that are
// not elements, so it has to start from out->root; the document node would give null at once.
const GumboNode *byId(const GumboNode *node, std::string_view id)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    if (attribute(node, "id").value_or("") == id)
        return node;
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
        if (auto found = byId(static_cast<const GumboNode *>(node->v.element.children.data[i]), id))
            return found;
    return nullptr;
}

// The parent gets the full 100, and each step up keeps three quarters with the fraction dropped:
// 100, 75, 56 (from 56.25), 42. The fifth ancestor, a5, gets no entry. The 59-byte paragraph is
// there to show that it adds nothing, since a1 would otherwise reach 159.
TEST(ParagraphScores, HundredBytesClimbFourAncestorsAtThreeQuarters)
{
    const std::string html = page("<div id=a5><div id=a4><div id=a3><div id=a2><div id=a1><p>" + words(100) +
                                  "</p><p>" + words(59, 's') + "</p></div></div></div></div></div>");
    const std::unique_ptr<GumboOutput, GumboDeleter> out(gumbo_parse(html.c_str()));
    // Scoring starts from the document node, while the lookups below start from the root element
    // of the same tree, so the node addresses agree.
    const Scores scores = paragraphScores(out->document);
    const GumboNode *root = out->root;
    const struct {
        const char *id;
        long score;
    } expected[] = {{"a1", 100}, {"a2", 75}, {"a3", 56}, {"a4", 42}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.id);
        const GumboNode *node = byId(root, e.id);
        ASSERT_NE(node, nullptr);
        // Checked before at(), which throws for a missing key; the failure then names the id
        // instead.
        ASSERT_TRUE(scores.byNode.contains(node));
        EXPECT_EQ(scores.byNode.at(node), e.score);
    }
    EXPECT_FALSE(scores.byNode.contains(byId(root, "a5")));
}

// A 59-byte paragraph is too short to score, and the long ones sit under aside and nav, whose
// subtrees are skipped. With no container scored, extraction succeeds with an empty list rather
// than an error.
TEST(ParagraphScores, ShortParagraphsAndSkippedSubtreesScoreNothing)
{
    const std::string html = page("<div><p>" + words(59) + "</p></div><aside><div><p>" + words(500) +
                                  "</p></div></aside><nav><p>" + words(300) + "</p></nav>");
    const std::unique_ptr<GumboOutput, GumboDeleter> out(gumbo_parse(html.c_str()));
    EXPECT_TRUE(paragraphScores(out->document).byNode.empty());
    EXPECT_TRUE(extract(html).empty());
}

TEST(Extract, KeepTestByLengthAndBoilerplate)
{
    const std::string subscribe60 = "Please subscribe " + words(43);
    const std::string subscribe250 = "Readers who subscribe " + words(228);
    const struct {
        const char *name;
        std::string element;
        bool kept;
    } cases[] = {
        {"list item of 60 bytes", "<li>" + words(60) + "</li>", false},
        {"list item of 80 bytes", "<li>" + words(80) + "</li>", true},
        {"paragraph of 39 bytes", "<p>" + words(39) + "</p>", false},
        {"paragraph of 40 bytes", "<p>" + words(40) + "</p>", true},
        {"60-byte paragraph with subscribe", "<p>" + subscribe60 + "</p>", false},
        {"250-byte paragraph with subscribe", "<p>" + subscribe250 + "</p>", true},
        {"short copyright line", "<p>© 2026 News Example Limited, all of it reserved</p>", false},
        {"upper-case boilerplate", "<p>SIGN UP for our morning briefing today, it is free</p>", false},
        {"paragraph above 4000 bytes", "<p>" + words(4001) + "</p>", false},
        {"blockquote", "<blockquote>" + words(45) + "</blockquote>", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The 300-byte paragraphs on both sides give the div its score whether or not the tested
        // element is kept, and their different seeds show that neither was lost.
        const std::string html =
            page("<div><p>" + words(300, 'x') + "</p>" + c.element + "<p>" + words(300, 'y') + "</p></div>");
        const auto blocks = extract(html);
        // Fatal, because front() and back() below need a non-empty list.
        ASSERT_EQ(blocks.size(), c.kept ? 3u : 2u);
        EXPECT_EQ(blocks.front(), text(words(300, 'x')));
        EXPECT_EQ(blocks.back(), text(words(300, 'y')));
    }
}

// "War" has 3 bytes and "Wars" 4; the upper limit is tested with 140 and 141. The h1 and h5 texts
// have an acceptable length, so it is their level that rules them out. The paragraph after each
// heading matters, because a heading at the end would be removed anyway.
TEST(Extract, HeadingsBetweenFourAndHundredFortyBytes)
{
    const struct {
        std::string element;
        bool kept;
    } cases[] = {
        {"<h2>War</h2>", false},         {"<h2>Wars</h2>", true},
        {"<h3>" + words(140) + "</h3>", true}, {"<h4>" + words(141) + "</h4>", false},
        {"<h1>The page title</h1>", false},  {"<h5>Minor heading</h5>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        const auto blocks =
            extract(page("<div><p>" + words(300, 'x') + "</p>" + c.element + "<p>" + words(300, 'y') + "</p></div>"));
        EXPECT_EQ(blocks.size(), c.kept ? 3u : 2u);
        if (c.kept)
            EXPECT_TRUE(blocks[1].Heading);
    }
}

// The h2 and the captioned figure follow the last paragraph and both go, so the result ends in
// text. The h1 before the paragraph is left out as well.
TEST(Extract, TrailingHeadingAndPictureAreRemoved)
{
    const std::string html = page("<div><h1>Title</h1><p>" + words(300) + "</p><h2>What comes next</h2>" +
                                  "<figure><img src=/a.jpg><figcaption>After</figcaption></figure></div>");
    EXPECT_EQ(extract(html), std::vector<Block>{text(words(300))});
}

TEST(Extract, ImgNeedsWidthInTextButNotInFigure)
{
    const std::string paragraphs = "<p>" + words(300, 'a') + "</p><p>" + words(300, 'b') + "</p>";
    // For an img in running text 399 is too narrow, 400 is enough, spaces around the number are
    // accepted and "800px" is not a number. Inside a figure or picture no width is asked for. The
    // avif source is passed over because triedForPicture takes jpeg, png, webp or no type; the
    // webp source wins because it comes before the img.
    const struct {
        const char *name;
        std::string markup;
        // Blocks expected between the two paragraphs; an empty list means the markup leaves no
        // trace.
        std::vector<Block> pictures;
    } cases[] = {
        {"bare img without width", "<img src=/bare.jpg>", {}},
        {"bare img 399 wide", "<img width=399 src=/bare.jpg>", {}},
        {"bare img 400 wide", "<img width=' 400 ' src=/bare.jpg>", {picture("https://news.example/bare.jpg")}},
        {"bare img with odd width", "<img width=800px src=/bare.jpg>", {}},
        {"img in figure",
         "<figure><img src=fig.jpg><figcaption> The  harbour <b>at dawn</b> </figcaption></figure>",
         {picture("https://news.example/world/fig.jpg", "The harbour at dawn")}},
        {"img in picture", "<picture><source type=image/avif srcset=/p.avif><img src=/p.jpg></picture>",
         {picture("https://news.example/p.jpg")}},
        {"webp source first", "<picture><source type=image/webp srcset=/p.webp><img src=/p.jpg></picture>",
         {picture("https://news.example/p.webp")}},
        {"lazy data-src before src", "<figure><img src=/blank.png data-src=/real.jpg></figure>",
         {picture("https://news.example/real.jpg")}},
        {"svg and gif left out", "<figure><img src=/logo.SVG></figure><figure><img src=/anim.gif></figure>", {}},
        {"picture inside noscript ignored", "<figure><noscript><img src=/ns.jpg></noscript></figure>", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> expected = {text(words(300, 'a'))};
        expected.insert(expected.end(), c.pictures.begin(), c.pictures.end());
        expected.push_back(text(words(300, 'b')));
        EXPECT_EQ(extract(page("<div><p>" + words(300, 'a') + "</p>" + c.markup + "<p>" + words(300, 'b') +
                               "</p></div>")),
                  expected);
    }
}

// Eight figures carry seven different addresses. The second 1.jpg has a caption the first lacks,
// so repeats are recognised by address, not by comparing whole blocks. Of the seven, 7.jpg falls
// past the limit of six.
TEST(Extract, AtMostSixDistinctPictures)
{
    std::string body = "<div><p>" + words(300) + "</p>";
    body += "<figure><img src=/1.jpg></figure><figure><img src=/1.jpg><figcaption>again</figcaption></figure>";
    for (int i = 2; i <= 7; ++i)
        body += "<figure><img src=/" + std::to_string(i) + ".jpg></figure>";
    // The closing paragraph keeps the figures from being trailing pictures, which would be
    // removed.
    body += "<p>" + words(300, 'z') + "</p></div>";
    const auto blocks = extract(page(body));
    std::vector<std::string> pictures;
    for (const Block &b : blocks)
        if (!b.Image.empty())
            pictures.push_back(b.Image);
    EXPECT_EQ(pictures, (std::vector<std::string>{"https://news.example/1.jpg", "https://news.example/2.jpg",
                                                  "https://news.example/3.jpg", "https://news.example/4.jpg",
                                                  "https://news.example/5.jpg", "https://news.example/6.jpg"}));
}

TEST(Extract, SharePictureLeadsOnlyWhenFirstFourBlocksAreText)
{
    const std::string head = "<meta name=twitter:image content=/tw.jpg>"
                             "<meta property=' og:image ' content=' /share.jpg '>";
    // Exactly four text blocks, the number that must come before the first picture for the share
    // picture to be placed in front.
    const std::string four = "<p>" + words(300, 'a') + "</p><p>" + words(300, 'b') + "</p><p>" + words(300, 'c') +
                             "</p><p>" + words(300, 'd') + "</p>";
    auto blocks = extract(page("<div>" + four + "<figure><img src=/late.jpg></figure><p>" + words(300, 'e') +
                               "</p></div>",
                               head));
    // Seven blocks: the share picture, four paragraphs, the late figure and the last paragraph.
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks.front(), picture("https://news.example/tw.jpg"));

    // Here a figure is the second block, so no share picture is added: one paragraph, the figure
    // and four paragraphs make six. The first paragraph's text occurs twice and both copies count.
    blocks = extract(page("<div><p>" + words(300, 'a') + "</p><figure><img src=/early.jpg></figure>" + four +
                          "</div>",
                          head));
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[1], picture("https://news.example/early.jpg"));

    // Five bytes of text are too few to keep, and a share picture does not make an article by
    // itself.
    EXPECT_TRUE(extract(page("<div><p>short</p></div>", head)).empty());
    // A data: address is not usable as a picture, so just the four paragraphs remain.
    blocks = extract(page("<div>" + four + "</div>", "<meta property=og:image content='data:image/png;base64,AA'>"));
    EXPECT_EQ(blocks.size(), 4u);
}

// Each é takes two bytes, so the 300 characters are 600 bytes and the cut falls at byte 520.
// Counting bytes instead would leave 130 characters. The ellipsis comes on top of the 260.
TEST(Extract, CaptionCutAtTwoHundredSixtyCodePoints)
{
    std::string caption;
    for (int i = 0; i < 300; ++i)
        caption += "é";
    const auto blocks = extract(page("<div><p>" + words(300) + "</p><figure><img src=/c.jpg><figcaption>" +
                                     caption + "</figcaption></figure><p>" + words(300, 'q') + "</p></div>"));
    ASSERT_EQ(blocks.size(), 3u);
    std::string expected;
    for (int i = 0; i < 260; ++i)
        expected += "é";
    EXPECT_EQ(blocks[1].Text, expected + "…");
}

// The br becomes the space before "line", the script and button texts vanish, and the mixed white
// space after the button shrinks to single spaces.
TEST(Extract, TextSkipsScriptsAndSpacesLineBreaks)
{
    const auto blocks = extract(page("<div><p>" + words(100) + "<br>line two<script>var x = 1;</script>" +
                                     "<button>Share</button>\n\t and   three</p></div>"));
    EXPECT_EQ(blocks, std::vector<Block>{text(words(100) + " line two and three")});
}

// Gumbo parses with scripting off, so noscript content arrives as elements;
// extraction must still read it as the text it is with scripting on.
TEST(Extract, NoscriptContentIsNotAnArticle)
{
    // If the noscript content were read, its 700-byte article would pass the 500-byte limit and
    // win over the 300-byte div.
    const std::string html = page("<noscript><article><p>" + words(700, 'n') + "</p></article></noscript><div><p>" +
                                  words(300, 'd') + "</p></div>");
    const std::unique_ptr<GumboOutput, GumboDeleter> out(gumbo_parse(html.c_str()));
    // Confirms the premise of the test: gumbo really does build an article element under noscript.
    // Without this check the final comparison could pass merely because the parser had left the
    // content as text.
    bool gumboMadeElements = false;
    // Held in a std::function so that the lambda can call itself by name through the reference
    // capture.
    const std::function<void(const GumboNode *)> look = [&](const GumboNode *node) {
        if (node->type != GUMBO_NODE_ELEMENT)
            return;
        if (isElement(node, "article") && node->parent && isElement(node->parent, "noscript"))
            gumboMadeElements = true;
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            look(static_cast<const GumboNode *>(node->v.element.children.data[i]));
    };
    look(out->root);
    EXPECT_TRUE(gumboMadeElements);
    EXPECT_EQ(extract(html), std::vector<Block>{text(words(300, 'd'))});
}

// The explicit length of 5 keeps the bytes after the leading NUL; built from the bare literal, the
// string would be empty and repeat the first case.
TEST(Extract, BrokenAndEmptyDocuments)
{
    EXPECT_TRUE(extract("").empty());
    EXPECT_TRUE(extract(std::string("\0\xff\xfe<p", 5)).empty());
    // None of the tags is closed, so the parser has to close them at the end of input. The test
    // asks just for some blocks, not for an exact split.
    const auto blocks = extract("<div><p>" + words(300) + "<div><p>" + words(100, 'k'));
    EXPECT_FALSE(blocks.empty());
}

}  // namespace
}  // namespace newsleaf::article
