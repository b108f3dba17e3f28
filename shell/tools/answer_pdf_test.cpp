/*
 * Checks the PDF export at two levels. The naming, footer, scaling and HTML functions are called
 * directly and compared with tables of exact results. The fixture's tests export real files
 * through AiHelper into a temporary folder and examine them with pdfinfo, pdftotext and pdfimages,
 * so those programs must be installed. Several expected numbers repeat the page geometry and
 * indents of the implementation and have to change along with them.
 */
#include "shell/tools/answer_pdf.h"

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "shell/tools/ai_helper.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

const QString kEllipsis(QChar(0x2026));

// Covers each kind of change to a title: dropped characters, separators turned into dashes,
// collapsed whitespace, the fallback name and the length limit.
TEST(AnswerPdf, FileStemsKeepOnlyWhatFileNamesTake)
{
    // The last row is cut after 59 letters and a space, so its stem is one character shorter than
    // the limit before the ellipsis. In the fourth, the colon and the backslash each become a
    // dash, giving "C--temp".
    const struct {
        QString title;
        QString stem;
    } cases[] = {
        {QStringLiteral("What is 2+2?"), QStringLiteral("What is 2+2")},
        {QStringLiteral("Rome / Paris: which?"), QStringLiteral("Rome - Paris- which")},
        {QStringLiteral("  a\tb\n\nc  "), QStringLiteral("a b c")},
        {QStringLiteral("C:\\temp <x> \"y\" *|"), QStringLiteral("C--temp x y")},
        {QStringLiteral("???"), QStringLiteral("AI answer")},
        {QString(100, QLatin1Char('x')), QString(60, QLatin1Char('x')) + kEllipsis},
        {QString(59, QLatin1Char('y')) + QStringLiteral(" zzzz"), QString(59, QLatin1Char('y')) + kEllipsis},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer_pdf::fileStem(c.title), c.stem) << c.title.toStdString();
}

TEST(AnswerPdf, FreePathsNumberUpTo999AndNeverReplace)
{
    TempDir dir;
    const QString dest = QString::fromStdString(dir.path());
    EXPECT_EQ(answer_pdf::freePath(dest, QStringLiteral("q")), dest + QStringLiteral("/q.pdf"));
    writeFile(dir.file("q.pdf"), "mine");
    EXPECT_EQ(answer_pdf::freePath(dest, QStringLiteral("q")), dest + QStringLiteral("/q (2).pdf"));
    // With q.pdf already there, this fills every number but the last, leaving (999) as the only
    // free name.
    for (int i = 2; i <= 998; ++i)
        writeFile(dir.file("q (" + std::to_string(i) + ").pdf"), "mine");
    EXPECT_EQ(answer_pdf::freePath(dest, QStringLiteral("q")), dest + QStringLiteral("/q (999).pdf"));
    writeFile(dir.file("q (999).pdf"), "mine");
    EXPECT_EQ(answer_pdf::freePath(dest, QStringLiteral("q")), QString());

    // The export itself must also give up when the names run out, not just the function that
    // searches for one.
    AiHelper ai(QStringLiteral("/nonexistent/vesk-ai"), QString::fromStdString(dir.file("ai")), nullptr,
                QString::fromStdString(dir.file("secret")));
    EXPECT_EQ(ai.exportPdf(QStringLiteral("q"), QStringLiteral("a"), {}, dest), QString());
    EXPECT_EQ(readFile(dir.file("q.pdf")), "mine");
    // The plain name and the numbers 2 to 999 make 999 files, so one more would mean that the
    // failed export left something behind.
    EXPECT_EQ(QDir(dest).entryList({QStringLiteral("*.pdf")}).size(), 999);
}

// Known services match on part of the address, while others show their host and port without
// scheme or path. The mixed-case row shows that the name comes out in lower case.
TEST(AnswerPdf, TheFooterNamesTheConfiguredService)
{
    const QString tail = QStringLiteral(". AI can make mistakes; check anything important.");
    const struct {
        QString base;
        QString name;
    } cases[] = {
        {QString(), QStringLiteral("Google Gemini")},
        {QStringLiteral("https://generativelanguage.googleapis.com/v1beta"), QStringLiteral("Google Gemini")},
        {QStringLiteral("https://api.anthropic.com"), QStringLiteral("Claude")},
        {QStringLiteral("https://openrouter.ai/api/v1"), QStringLiteral("OpenRouter")},
        {QStringLiteral("https://api.openai.com/v1"), QStringLiteral("OpenAI")},
        {QStringLiteral("http://127.0.0.1:8080/v1"), QStringLiteral("127.0.0.1:8080")},
        {QStringLiteral("LocalHost:11434"), QStringLiteral("localhost:11434")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer_pdf::footer(c.base), QStringLiteral("Answered by ") + c.name + tail) << c.base.toStdString();
}

TEST(AnswerPdf, PicturesTakeAtMostTheWidthAndFortyFivePercentOfTheHeight)
{
    const QSizeF area(238.11, 450.71);  // 84 x 159 mm
    // The last two rows lie on either side of the height limit of 202.82 points: 760 pixels scale
    // to 201.07 and keep the full width, 768 scale to 203.19 and are bound by height. Fractions
    // are cut off, so 119.06 becomes 119.
    const struct {
        QSize picture;
        QString size;
    } cases[] = {
        {{450, 200}, QStringLiteral("width='119'")},
        {{900, 300}, QStringLiteral("width='238'")},
        {{2000, 300}, QStringLiteral("width='238'")},
        {{300, 1200}, QStringLiteral("height='202'")},
        {{900, 760}, QStringLiteral("width='238'")},
        {{900, 768}, QStringLiteral("height='202'")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer_pdf::pictureSize(c.picture, area), c.size) << c.picture.width() << "x" << c.picture.height();
}

// The rich text's answer paragraphs in order, "gap" for a paragraph gap,
// ">" before a line with a hanging indent.
std::vector<std::string> answerBlocks(const QString &html)
{
    std::vector<std::string> blocks;
    const std::string text = html.toStdString();
    // The body may not contain a tag, so only paragraphs of plain text match; escaped answer text
    // still does, as its angle brackets are entities.
    const std::regex paragraph("<p style='([^']*)'>([^<]*)</p>");
    // Starting at the rule leaves out the date line and the question, which are paragraphs too.
    const size_t answer = text.find("<hr>");
    for (auto it = std::sregex_iterator(text.begin() + long(answer), text.end(), paragraph);
         it != std::sregex_iterator(); ++it) {
        const std::string style = (*it)[1], body = (*it)[2];
        // The footer has the same shape as an answer line and is told apart by its font size,
        // which must match the one in the HTML.
        if (body == "&nbsp;")
            blocks.push_back("gap");
        else if (style.find("font-size:7.5pt") == std::string::npos)
            blocks.push_back((style.find("text-indent:-12px") != std::string::npos ? ">" : "") + body);
    }
    return blocks;
}

TEST(AnswerPdf, AnswerLinesAreParagraphsWithHangingIndentsForListLines)
{
    // Holds the near misses beside real list lines: "3.5 cm" and "4.no space" lack the space after
    // the dot. The four line breaks in a row must give one gap, and the indented bullet must lose
    // its leading spaces.
    const QString answer = QStringLiteral("First line\n  \u2022 bullet\n\n\n\n1. one\n2) two\n3.5 cm is not\n"
                                          "4.no space\n12. twelve\n\n<b>&</b>");
    // A gap follows the last paragraph as well, so the list ends with one.
    EXPECT_EQ(answerBlocks(answer_pdf::html({}, answer, {}, QStringLiteral("f"))),
              (std::vector<std::string>{"First line", ">\u2022 bullet", "gap", ">1. one", ">2) two", "3.5 cm is not",
                                        "4.no space", ">12. twelve", "gap", "&lt;b&gt;&amp;&lt;/b&gt;", "gap"}));
    // An empty answer still gives a page, and the question is trimmed and escaped before it is set
    // in italics.
    const QString page = answer_pdf::html(QStringLiteral(" <why?> "), {}, {}, QStringLiteral("f"));
    EXPECT_TRUE(page.contains(QStringLiteral("<i>&lt;why?&gt;</i>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<img")));
    EXPECT_FALSE(answer_pdf::html({}, {}, {}, QStringLiteral("f")).contains(QStringLiteral("<i>")));
}

// The value of a "Name:   value" line of pdfinfo.
std::string field(const std::string &info, const std::string &name)
{
    std::smatch match;
    // The name must start a line, so it cannot match inside another field's value. A missing field
    // gives an empty string, which then fails the caller's comparison.
    const std::regex line("(^|\\n)" + name + ":\\s+([^\\n]*)");
    return std::regex_search(info, match, line) ? match[2].str() : std::string();
}

// pdftotext's words joined by single spaces, wherever it broke the lines.
std::string words(const std::string &text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

// Gives every test its own folder and helper, so file names taken in one test are free in the
// next.
class AnswerPdfFile : public ::testing::Test {
protected:
    QString exportPdf(const QString &question, const QString &answer, const QString &image = {})
    {
        return ai_.exportPdf(question, answer, image, dest_);
    }
    // A failing program is reported here with its error text, and the caller goes on with whatever
    // output there was.
    static std::string tool(const std::vector<std::string> &argv)
    {
        const ProcessResult result = runProcess(argv);
        EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
        return result.out;
    }
    // The image is plain white because only its pixel size matters to the tests.
    std::string picture(const std::string &name, int width, int height) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        const std::string path = dir_.file(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Must stay the first member: the two below take their paths from it when they are
    // initialised, and are destroyed before the folder goes.
    TempDir dir_;
    // Two levels that do not exist yet, so the export has to create them.
    QString dest_ = QString::fromStdString(dir_.file("exports/answers"));
    // There is no program at this path, so exporting must work without running vesk-ai.
    AiHelper ai_{QStringLiteral("/nonexistent/vesk-ai"), QString::fromStdString(dir_.file("ai")), nullptr,
                 QString::fromStdString(dir_.file("secret"))};
};

TEST_F(AnswerPdfFile, APageOfTheTabletsSizeWithTitleCreatorAndBlocksInOrder)
{
    const QString path = exportPdf(QStringLiteral("Why is the sky blue?"),
                                   QStringLiteral("Because of Rayleigh scattering.\n\n\u2022 blue scatters more\n"
                                                  "1. short waves bend\nplain closing line"));
    ASSERT_EQ(path, dest_ + QStringLiteral("/Why is the sky blue.pdf"));
    const std::string info = tool({"pdfinfo", path.toStdString()});
    std::smatch size;
    const std::string pageSize = field(info, "Page size");
    // The size is matched as a pattern because pdfinfo may add a paper name after "pts".
    ASSERT_TRUE(std::regex_match(pageSize, size, std::regex("([0-9.]+) x ([0-9.]+) pts.*"))) << info;
    EXPECT_NEAR(std::stod(size[1]), 283.46, 0.6);  // 100 x 178 mm
    EXPECT_NEAR(std::stod(size[2]), 504.57, 0.6);
    EXPECT_EQ(field(info, "Title"), "Why is the sky blue?");
    EXPECT_EQ(field(info, "Creator"), "Vellora AI helper");
    EXPECT_EQ(field(info, "Pages"), "1");

    // Line breaks depend on the layout, so they are flattened before phrases are searched for.
    std::string text = words(tool({"pdftotext", path.toStdString(), "-"}));
    std::string order;
    for (const char *block : {"AI helper \xc2\xb7 ", "Question", "Why is the sky blue?", "Answer", "Rayleigh",
                              "blue scatters more", "short waves bend", "plain closing line",
                              "Answered by Google Gemini. AI can make mistakes; check anything important."}) {
        const size_t at = text.find(block);
        ASSERT_NE(at, std::string::npos) << block << " in " << text;
        // Cutting the text after each hit means that the next block is found only if it comes
        // later, which turns the searches into a check of order.
        text = text.substr(at + std::strlen(block));
    }

    // Hanging indents: the list markers start left of the text they lead,
    // the text of list lines right of plain lines.
    const std::string boxes = tool({"pdftotext", "-bbox", path.toStdString(), "-"});
    // Returns the left edge, in points, of the first word that matches entirely. The question's
    // "blue?" includes its question mark, so "blue" finds the bullet line. The word is used as a
    // pattern, hence the escaped dot in "1\\.".
    auto left = [&](const std::string &word) {
        const std::regex box("<word xMin=\"([0-9.]+)\"[^>]*>" + word + "</word>");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(boxes, match, box)) << word;
        return match.empty() ? 0.0 : std::stod(match[1]);
    };
    const double plain = left("plain");
    const double marker = left("1\\.");
    const double bulletText = left("blue");
    // By the styles the marker starts 18 - 12 = 6px in from a plain line; the bounds are looser,
    // so they check the order of the edges and not exact distances.
    EXPECT_GT(marker - plain, 3.0);
    EXPECT_GT(left("short") - marker, 3.0);
    EXPECT_GT(bulletText - plain, 6.0);
}

// With no question, the title and the file name both fall back to "AI answer", which this test
// checks along the way.
TEST_F(AnswerPdfFile, TheFooterFollowsTheServiceSetting)
{
    ai_.setService(QStringLiteral("http://127.0.0.1:8080/v1"), {}, {});
    const QString path = exportPdf({}, QStringLiteral("Yes."));
    ASSERT_EQ(path, dest_ + QStringLiteral("/AI answer.pdf"));
    EXPECT_EQ(field(tool({"pdfinfo", path.toStdString()}), "Title"), "AI answer");
    const std::string text = words(tool({"pdftotext", path.toStdString(), "-"}));
    EXPECT_NE(text.find("Answered by 127.0.0.1:8080. AI can make"), std::string::npos) << text;
}

TEST_F(AnswerPdfFile, PicturesAreScaledToTheTextArea)
{
    // The first picture is half of 900 pixels wide and so takes half the width, about 119 x 53
    // points. The second is held to 45 % of the height, about 203 points, and a quarter of that in
    // width.
    const struct {
        int width, height;
        double shownWidth, shownHeight;  // points
    } cases[] = {
        {450, 200, 238.11 / 2, 238.11 / 2 * 200 / 450},
        {300, 1200, 0.45 * 450.71 / 4, 0.45 * 450.71},
    };
    for (const auto &c : cases) {
        const std::string image = picture("writing.png", c.width, c.height);
        const QString path = exportPdf(QStringLiteral("Picture %1").arg(c.width), QStringLiteral("a"),
                                       QString::fromStdString(image));
        ASSERT_FALSE(path.isEmpty());
        const std::string list = tool({"pdfimages", "-list", path.toStdString()});
        // Picks pixel width and height, then the horizontal and vertical resolution, from the
        // first row for page 1 whose type is "image".
        const std::regex row("\\n\\s*1\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s+\\d+\\s+\\d+\\s+\\S+\\s+\\S+\\s+"
                             "\\d+\\s+\\d+\\s+(\\d+)\\s+(\\d+)");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(list, match, row)) << list;
        // The pixel counts must be unchanged: scaling affects the shown size, not the embedded
        // image.
        EXPECT_EQ(std::stoi(match[1]), c.width);
        EXPECT_EQ(std::stoi(match[2]), c.height);
        // Pixels * 72 / resolution gives points: 450 pixels shown 119 points wide come to about
        // 272 per inch. The tolerance absorbs the whole-number sizes in the HTML and in the
        // listing.
        EXPECT_NEAR(c.width * 72.0 / std::stod(match[3]), c.shownWidth, 3.0) << list;
        EXPECT_NEAR(c.height * 72.0 / std::stod(match[4]), c.shownHeight, 3.0) << list;
    }
    // A picture that cannot be read must not stop the export. An empty path would make pdfimages
    // fail, which the helper reports, so this also shows that a PDF was written.
    EXPECT_EQ(tool({"pdfimages", "-list", exportPdf(QStringLiteral("none"), QStringLiteral("a"),
                                                    QString::fromStdString(dir_.file("missing.png")))
                                              .toStdString()})
                  .find("image"),
              std::string::npos);
}

// Both questions lead to the same stem, and reading the first file afterwards shows that it kept
// its own answer.
TEST_F(AnswerPdfFile, ExportingAgainWritesTheNextNumberedName)
{
    EXPECT_EQ(exportPdf(QStringLiteral("Same?"), QStringLiteral("one")), dest_ + QStringLiteral("/Same.pdf"));
    EXPECT_EQ(exportPdf(QStringLiteral("Same?"), QStringLiteral("two")), dest_ + QStringLiteral("/Same (2).pdf"));
    EXPECT_NE(tool({"pdftotext", (dest_ + QStringLiteral("/Same.pdf")).toStdString(), "-"}).find("one"),
              std::string::npos);
}

}  // namespace
