/*
 * Checks the article layout first as data and then as pixels. The first fixture builds documents
 * with NewDoc and inspects their lines, gaps and page breaks; the derived one draws pages with
 * Article and samples colours at known places. Device and orientation are global, so each test
 * starts from a portrait 1620 x 2160 screen and the fixture restores that afterwards. Sizes
 * written as plain numbers hold for that screen, where the scale is one.
 */
#include <gtest/gtest.h>

#include "newsleaf/ui/fixtures.h"
#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui {
namespace {

using Line = Doc::Line;

// These three fill a block in the order heading flag, picture address, text. A picture's text is
// its caption.
article::Block paragraph(std::string text) { return {false, "", std::move(text)}; }
article::Block heading(std::string text) { return {true, "", std::move(text)}; }
article::Block picture(std::string address, std::string caption) { return {false, std::move(address), std::move(caption)}; }

// Repeated to get text of any length; the space at the end keeps the copies apart as words.
const std::string kSentence = "The council met on Tuesday evening to discuss the new plans for the harbour front. ";

std::string sentences(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += kSentence;
    return out;
}

// Holds the renderer under test and the pictures it can load. TearDown resets the global device
// state, which would otherwise leak into later tests.
class ArticleTest : public ::testing::Test {
protected:
    void SetUp() override { use(1620, 2160, false); }
    void TearDown() override
    {
        SetDevice(1620, 2160);
        SetOrientation(false);
    }
    // The device is set before the renderer is made, so the new one starts out under the new size.
    // It replaces the old renderer, and documents built earlier must not be used afterwards, as
    // their lines point at the old one's faces. The picture source has to be attached anew each
    // time.
    void use(int width, int height, bool landscape)
    {
        SetDevice(width, height);
        SetOrientation(landscape);
        r = std::make_unique<Renderer>();
        r->Load = shelf.source();
    }

    // Flattens the pages into copies of their lines, for tests that do not care where the breaks
    // fall.
    std::vector<Line> allLines(const Doc &doc)
    {
        std::vector<Line> out;
        for (const auto &page : doc.pages())
            out.insert(out.end(), page.begin(), page.end());
        return out;
    }

    // Declared before the renderer and so destroyed after it, which keeps the picture source
    // usable for the renderer's whole life.
    fixtures::PictureShelf shelf;
    std::unique_ptr<Renderer> r;
};

// Each row gives a screen, a picture and the size it must be shown at. Results round down: on the
// 954 screen the column is 834 wide, so 1600 x 900 becomes 834 x 469.
TEST_F(ArticleTest, PictureDisplaySizes)
{
    const struct {
        int width, height;
        bool landscape;
        int pictureWidth, pictureHeight;
        int shownWidth, shownHeight;
    } cases[] = {
        {1620, 2160, false, 600, 900, 641, 962},    // at most 55% of 1750 high
        {1620, 2160, false, 200, 100, 400, 200},    // never more than twice its size
        {1620, 2160, false, 2720, 1000, 1360, 500}, // column wide
        {1620, 2160, false, 1360, 700, 1360, 700},  // exactly the column
        {1620, 2160, true, 600, 900, 362, 544},     // 45% of 1210 in landscape
        {954, 1696, false, 1000, 1000, 740, 740},   // 55% of 1347
        {954, 1696, false, 1600, 900, 834, 469},
        {954, 1696, true, 2000, 500, 1088, 272},   // 45% of 605
    };
    for (const auto &c : cases) {
        use(c.width, c.height, c.landscape);
        // Each round replaces the picture under the same address, so the block stays the same
        // while the size changes.
        shelf.pictures["p"] = fixtures::gradient(c.pictureWidth, c.pictureHeight);
        const Doc doc = r->NewDoc("Title", "Outlet", "meta", {picture("p", "")}, "");
        const auto lines = allLines(doc);
        const auto found = std::find_if(lines.begin(), lines.end(), [](const Line &l) { return bool(l.img); });
        // Stops here if no picture line was made, because the checks below dereference the result.
        ASSERT_NE(found, lines.end());
        EXPECT_EQ(found->iw, c.shownWidth) << c.pictureWidth << "x" << c.pictureHeight;
        EXPECT_EQ(found->ih, c.shownHeight) << c.pictureWidth << "x" << c.pictureHeight;
        // Without a caption the line grows by round(10 s) and keeps nothing.
        EXPECT_EQ(found->h, scaled(14) + c.shownHeight + scaled(10));
        EXPECT_FALSE(found->keep);
    }
}

// Goes through every kind of line in one document. The heights and gaps add up to 1338 of the 1750
// available, so everything stays on one page and only the first line loses its gap.
TEST_F(ArticleTest, LinesOfTheHeaderAndBlocks)
{
    shelf.pictures["p"] = fixtures::gradient(800, 400);
    const Doc doc = r->NewDoc("A short title", "Outlet", "Outlet  ·  3h ago",
                              {paragraph("One paragraph."), heading("A heading"), picture("p", "A caption"),
                               paragraph("After.")},
                              "Also reported by Other.");
    ASSERT_EQ(doc.Pages(), 1);
    const auto &lines = doc.pages()[0];
    // Unscaled layout values. The 800 x 400 picture fills the 1360 column at 680 high, with 14
    // beneath it because a caption follows.
    const struct {
        std::string text;
        int before, h;
        bool keep, rule, img;
        Color col;
    } expected[] = {
        {"A short title", 0, 82, true, false, false, Black},
        {"Outlet  ·  3h ago", 18, 44, true, false, false, Grey},
        {"", 22, 24, true, true, false, Black},
        {"One paragraph.", 26, 62, false, false, false, Black},
        {"A heading", 44, 62, true, false, false, Black},
        {"", 34, 14 + 680, true, false, true, Black},
        {"A caption", 0, 38, false, false, false, Grey},
        {"After.", 26, 62, false, false, false, Black},
        {"Also reported by Other.", 50, 50, false, false, false, Grey},
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto &e = expected[i];
        EXPECT_EQ(lines[i].text, e.text) << i;
        EXPECT_EQ(lines[i].before, e.before) << i;
        EXPECT_EQ(lines[i].h, e.h) << i;
        EXPECT_EQ(lines[i].keep, e.keep) << i;
        EXPECT_EQ(lines[i].rule, e.rule) << i;
        EXPECT_EQ(bool(lines[i].img), e.img) << i;
        // Rules and pictures are drawn without the line's colour, so the Black in their rows is
        // not compared.
        if (!e.rule && !e.img) {
            EXPECT_EQ(lines[i].col, e.col) << i;
        }
    }
    // The table has no column for the face, so the heading and the closing note are checked by
    // index.
    EXPECT_EQ(lines[4].f, &r->bodyHead);
    EXPECT_EQ(lines[8].f, &r->note);
    EXPECT_EQ(doc.Source, "Outlet");
}

// Covers both ways to be left out: "gone" is not on the shelf, and "empty" is there but has no
// size. Their captions must vanish too, while the text after them stays.
TEST_F(ArticleTest, PicturesThatCannotBeLoadedGoWithTheirCaptions)
{
    shelf.pictures["there"] = fixtures::gradient(400, 300);
    shelf.pictures["empty"] = std::make_shared<imgcache::Image>();
    const Doc doc = r->NewDoc("T", "S", "M",
                              {picture("gone", "Lost caption"), picture("empty", "Empty caption"),
                               picture("there", "Kept caption"), paragraph("Text.")},
                              "");
    std::vector<std::string> texts;
    int pictures = 0;
    for (const Line &l : allLines(doc)) {
        pictures += bool(l.img);
        if (!l.text.empty())
            texts.push_back(l.text);
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"T", "M", "Kept caption", "Text."}));
    // A failed load is not tried again within the same layout.
    EXPECT_EQ(shelf.asked["gone"], 1);
}

// Twelve sentences are far more than four lines hold, so the caption is cut and its last line ends
// in an ellipsis.
TEST_F(ArticleTest, CaptionsAreAtMostFourLines)
{
    shelf.pictures["p"] = fixtures::gradient(400, 300);
    const Doc doc = r->NewDoc("T", "S", "M", {picture("p", sentences(12))}, "");
    const auto lines = allLines(doc);
    // Title, meta line and rule, then the picture at index 3 and its caption at 4 to 7.
    ASSERT_EQ(lines.size(), 3u + 1 + 4);
    EXPECT_TRUE(lines[6].keep);
    // The last caption line lets go, so the text after it may start a new page.
    EXPECT_FALSE(lines[7].keep);
    EXPECT_TRUE(lines[7].text.ends_with("\u2026"));
}

// Wherever the foot of the page falls, pages never overflow, a caption
// never leaves its picture, and a heading (of up to two lines: the lines
// after it are looked at two ahead) is never the last line of a page.
// A spacer picture of growing height moves everything after it down in
// steps of two pixels.
TEST_F(ArticleTest, PagesKeepGroupsTogether)
{
    // The first round uses the screen from SetUp, the second the smaller one with its other scale
    // and column.
    for (const bool small : {false, true}) {
        if (small)
            use(954, 1696, false);
        const Layout &l = layout();
        shelf.pictures["p"] = fixtures::gradient(1200, 500);
        std::string twoLines = "Why";
        // Adds words until one more would need a third line, which leaves the longest heading that
        // still wraps to two.
        while (r->wrap(r->bodyHead, twoLines + " harbour", l.columnWidth(), 0).size() <= 2)
            twoLines += " harbour";
        // The spacer grows by two pixels a step until the height limit stops it, at 962 on the
        // larger screen.
        for (int spacer = 1; spacer < 500; ++spacer) {
            const std::string address = "s" + std::to_string(spacer);
            // Shown at twice its size: 20 x 2 * spacer.
            shelf.pictures[address] = fixtures::gradient(10, spacer);
            // The spacer comes early, so the two-line heading, the captioned picture and the
            // second heading all drift across the page foot as it grows.
            const std::vector<article::Block> blocks{
                paragraph(sentences(10)), picture(address, ""), heading(twoLines),
                paragraph(sentences(3)),  picture("p", sentences(6)), heading("A subheading"),
                paragraph(sentences(6))};
            const Doc doc = r->NewDoc("A title for the pages", "S", "M", blocks, "A closing note.");
            for (int p = 0; p < doc.Pages(); ++p) {
                const auto &page = doc.pages()[std::size_t(p)];
                ASSERT_FALSE(page.empty());
                EXPECT_EQ(page.front().before, 0);
                int y = l.articleTop;
                for (const Line &line : page)
                    y += line.before + line.h;
                // A page with one line is exempt, because paginate gives a line that is too tall a
                // page of its own.
                if (page.size() > 1) {
                    EXPECT_LE(y, l.articleBottom) << "spacer " << spacer << " page " << p;
                }
                // The last page ends where the document ends, not at a break, so its foot is not
                // checked.
                if (p + 1 < doc.Pages()) {
                    const Line &foot = page.back();
                    EXPECT_FALSE(foot.img && foot.keep) << "picture parted from its caption, spacer " << spacer;
                    // Caption lines use the meta face and all but the last have keep set, so such
                    // a line at the foot means the caption was split.
                    EXPECT_FALSE(foot.f == &r->meta && foot.keep) << "caption split, spacer " << spacer;
                    EXPECT_FALSE(foot.f == &r->bodyHead) << "heading left at a page foot, spacer " << spacer;
                }
            }
        }
    }
}

TEST_F(ArticleTest, HeadingAtThePageFootMovesWithTwoLines)
{
    const Layout &l = layout();
    // Fill the first page with one-line paragraphs up to just above the foot.
    std::vector<article::Block> blocks;
    const int header = 82 + 18 + 44 + 22 + 24;
    const int room = l.articleBottom - l.articleTop - header;
    // A title, meta line and rule take 190 of the 1750, which leaves 1560. Each one-line paragraph
    // needs 26 + 62 = 88, so 17 fit and 64 pixels remain.
    const int paragraphs = room / (26 + 62);
    for (int i = 0; i < paragraphs; ++i)
        blocks.push_back(paragraph("Short line."));
    // What is left on the page fits the heading alone, not with its two lines.
    const int left = room - paragraphs * (26 + 62);
    ASSERT_LT(left, 44 + 62 + 62 * 2);
    blocks.push_back(heading("Subheading"));
    blocks.push_back(paragraph(sentences(4)));
    const Doc doc = r->NewDoc("Title", "S", "M", blocks, "");
    // The exact count shows that the heading and its text share the second page.
    ASSERT_EQ(doc.Pages(), 2);
    EXPECT_EQ(doc.pages()[0].back().text, "Short line.");
    EXPECT_EQ(doc.pages()[1].front().text, "Subheading");
    // The heading's usual gap of 44 is dropped because it now opens the page.
    EXPECT_EQ(doc.pages()[1].front().before, 0);
}

// Adds pixel sampling for tests that draw; device and renderer come from the base fixture.
class ArticleDrawTest : public ArticleTest {
protected:
    // Pixels of ink in the content area of a page.
    int inkInContent(const Image &image)
    {
        // Looks at every second pixel both ways, a quarter of the area, and counts any colour but
        // white. Limits in the tests are in these sampled pixels.
        const Layout &l = layout();
        int ink = 0;
        for (int y = l.articleTop; y < l.articleBottom; y += 2)
            for (int x = 0; x < l.Width; x += 2)
                ink += image.at(x, y) != White;
        return ink;
    }
};

// Page numbers before and after the document must not index into it, yet must still give a usable
// screen.
TEST_F(ArticleDrawTest, PagesOutsideTheDocumentDrawNoLines)
{
    const Doc doc = r->NewDoc("Title", "Outlet", "M", {paragraph(sentences(80))}, "");
    ASSERT_GE(doc.Pages(), 2);
    // Shows that the count does find text on a real page, so the zeros below mean something.
    EXPECT_GT(inkInContent(r->Article(doc, 0, "", false, "")), 100);
    const Layout &l = layout();
    for (const int page : {-1, doc.Pages(), doc.Pages() + 5}) {
        const Image image = r->Article(doc, page, "", false, "");
        EXPECT_EQ(inkInContent(image), 0) << page;
        // Header and progress bar are still drawn, the bar inside the column.
        EXPECT_EQ(image.at(l.margin, 185), Black);
        // Page -1 gives a bar of length zero, so the track shows through. Pages past the end are
        // clamped to a full bar.
        EXPECT_EQ(image.at(l.ArticleSide, l.Height - 123), page < 0 ? LightGrey : Black);
        // The first pixel right of the column stays white, which proves the bar does not run over.
        EXPECT_EQ(image.at(l.Width - l.ArticleSide, l.Height - 123), White);
    }
}

TEST_F(ArticleDrawTest, ProgressBarAndHint)
{
    const Layout &l = layout();
    // This row crosses both the thin track and the thicker bar. The hint is sought in the 25
    // pixels above its baseline.
    const int barY = l.Height - 123, hintTop = l.Height - scaled(68) - 25, hintBottom = l.Height - scaled(68);
    // Counts exact colour matches in the right half only, so the page count on the left is not
    // included.
    const auto hintInk = [&](const Image &image, Color color) {
        int ink = 0;
        for (int y = hintTop; y < hintBottom; ++y)
            for (int x = l.Width / 2; x < l.Width - l.ArticleSide; ++x)
                ink += image.at(x, y) == color;
        return ink;
    };
    const Doc one = r->NewDoc("Title", "Outlet", "M", {paragraph("Short.")}, "");
    ASSERT_EQ(one.Pages(), 1);
    Image image = r->Article(one, 0, "", false, "");
    // The right edge of a fill is exclusive, so the last pixel of the column is one before it.
    EXPECT_EQ(image.at(l.Width - l.ArticleSide - 1, barY), Black) << "full bar";
    EXPECT_EQ(hintInk(image, Grey), 0) << "no hint on a single page";
    image = r->Article(one, 0, "", false, "Saved to My Files");
    EXPECT_GT(hintInk(image, Red), 20) << "a notice shows";

    const Doc many = r->NewDoc("Title", "Outlet", "M", {paragraph(sentences(120))}, "");
    ASSERT_GE(many.Pages(), 3);
    const int cw = l.columnWidth();
    for (const int page : {0, 1, many.Pages() - 1}) {
        image = r->Article(many, page, "", false, "");
        // The same division as in Article. The bar covers the pixels before this position; at it
        // comes the track, or on the last page the white beyond the column.
        const int end = l.ArticleSide + cw * (page + 1) / many.Pages();
        EXPECT_EQ(image.at(end - 1, barY), Black) << page;
        EXPECT_EQ(image.at(end, barY), page + 1 == many.Pages() ? White : LightGrey) << page;
        EXPECT_GT(hintInk(image, Grey), 20) << page;
    }
}

// The same corner tells three states apart: a filled button, an outlined one, and the outlet's
// name with no button at all.
TEST_F(ArticleDrawTest, ActionButtonOrOutlet)
{
    const Layout &l = layout();
    const Doc doc = r->NewDoc("Title", "Daily Planet", "M", {paragraph("Short.")}, "");
    const Rect a = l.ActionRect;
    // Counts only pixels of exactly this colour inside the button, so softened letter edges are
    // left out.
    const auto count = [&](const Image &image, Color color) {
        int n = 0;
        for (int y = a.Y0; y < a.Y1; ++y)
            for (int x = a.X0; x < a.X1; ++x)
                n += image.at(x, y) == color;
        return n;
    };
    const Image filled = r->Article(doc, 0, "SAVING...", true, "");
    // Six pixels in from the corner is past the outline but still clear of the label, so it shows
    // the fill.
    EXPECT_EQ(filled.at(a.X0 + 6, a.Y0 + 6), Black);
    EXPECT_EQ(count(filled, Red), 0);
    const Image outlined = r->Article(doc, 0, "SAVE PDF", false, "");
    EXPECT_EQ(outlined.at(a.X0 + 6, a.Y0 + 6), White);
    // The corner itself lies on the outline, which an unfilled button still has.
    EXPECT_EQ(outlined.at(a.X0, a.Y0), Black);
    const Image outlet = r->Article(doc, 0, "", false, "");
    EXPECT_EQ(outlet.at(a.X0, a.Y0), White);
    EXPECT_GT(count(outlet, Red), 50) << "the outlet in red capitals";
}

// One picture matches the column and is copied, the other is enlarged, so both drawing paths are
// covered. Together with the header they take 906 of the 1750, hence a single page.
TEST_F(ArticleDrawTest, PicturesDrawnAtTheirPlace)
{
    const Layout &l = layout();
    shelf.pictures["exact"] = fixtures::gradient(l.columnWidth(), 500);
    shelf.pictures["small"] = fixtures::gradient(100, 50);
    const Doc doc = r->NewDoc("T", "S", "M", {picture("exact", ""), picture("small", "")}, "");
    ASSERT_EQ(doc.Pages(), 1);
    const Image image = r->Article(doc, 0, "", false, "");
    // Repeats the walk that Article makes, to know the top of each picture.
    int y = l.articleTop;
    for (const Line &line : doc.pages()[0]) {
        y += line.before;
        if (line.img) {
            const auto &pic = *line.img;
            if (line.iw == pic.width) {
                // The first and last corners and a point inside must match the source exactly,
                // which any shift or resampling would break.
                for (const auto &[px, py] : std::vector<std::pair<int, int>>{{0, 0}, {pic.width - 1, 499}, {700, 250}}) {
                    // Pixels are stored row by row with three bytes each.
                    const auto *p = &pic.rgb[(std::size_t(py) * pic.width + px) * 3];
                    EXPECT_EQ(image.at(l.ArticleSide + px, y + py), (Color{p[0], p[1], p[2]}));
                }
            } else {
                // A 100 x 50 picture stops at twice its size instead of filling the column.
                EXPECT_EQ(line.iw, 200);
                EXPECT_EQ(line.ih, 100);
                // Scaled: the gradient's far corner arrives at the far corner.
                const Color far = image.at(l.ArticleSide + 199, y + 99);
                // Bounds rather than equality, as scaling blends neighbouring pixels.
                EXPECT_GT(far.r, 240);
                EXPECT_GT(far.g, 240);
                // The first pixel to the right stays white, so the picture is no wider than its
                // 200.
                EXPECT_EQ(image.at(l.ArticleSide + 200, y + 50), White);
            }
        }
        y += line.h;
    }
}

}  // namespace
}  // namespace newsleaf::ui
