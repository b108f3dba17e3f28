// Text PDFs read back with poppler's tools.
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "shell/tools/printer.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

// Returns the standard output of one command. A nonzero exit is recorded as a failure but does not
// stop the test, so the caller's checks still run on whatever was printed.
std::string tool(const std::vector<std::string> &argv)
{
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
    return result.out;
}

// The horizontal gap in points between two words that follow each other in
// pdftotext's box listing.
double gapBetween(const std::string &boxes, const std::string &left, const std::string &right)
{
    std::smatch m;
    // The words enter the pattern unescaped, so they must hold no regex characters. Group 1 is the
    // right edge of the left word and group 2 the left edge of the right one: 80 and 95 give a gap
    // of 15.
    const std::regex pair("xMax=\"([\\d.]+)\"[^>]*>" + left + "</word>\\s*<word xMin=\"([\\d.]+)\"[^>]*>" + right +
                          "</word>");
    if (!std::regex_search(boxes, m, pair))
        return -1;
    return std::stod(m[2]) - std::stod(m[1]);
}

// dir_ must stay declared before printer_: members are built in that order, and the printer's
// folder is taken from dir_.
class TextPdf : public ::testing::Test {
protected:
    TextPdf() : printer_(QStringLiteral("/nonexistent/vesk-print"), QString::fromStdString(dir_.file("print"))) {}

    // The expected path is the same for every call, so a second PDF takes the place of the first
    // and a test must read the first before making another.
    std::string make(const QString &title, const QString &header, const QString &body, bool rich)
    {
        const QString path = printer_.textToPdf(title, header, body, rich);
        EXPECT_EQ(path.toStdString(), dir_.file("print/job/text.pdf"));
        return path.toStdString();
    }

    TempDir dir_;
    Printer printer_;
};

TEST_F(TextPdf, PlainBodyKeepsItsCharactersLinesAndSpaces)
{
    // Read as HTML, this body would lose its tags, its empty line and four of the five blanks. The
    // header is markup, so its &amp; must come out as a plain &.
    const std::string pdf = make(QStringLiteral("Shopping"), QStringLiteral("<h2>List &amp; notes</h2>"),
                                 QStringLiteral("<b>not bold</b>\n\nafter a blank line\nwide     gap"), false);
    const std::string text = tool({"pdftotext", "-layout", pdf, "-"});
    EXPECT_NE(text.find("List & notes"), std::string::npos) << text;
    EXPECT_NE(text.find("<b>not bold</b>"), std::string::npos) << text;
    // The \s* parts allow layout blanks on the empty line and an indent before the next one.
    EXPECT_TRUE(std::regex_search(text, std::regex("not bold</b>\n\\s*\n\\s*after a blank line"))) << text;
    // pdftotext writes one blank for any gap, so the run of spaces is
    // measured: five blanks against the one between "after" and "a".
    const std::string boxes = tool({"pdftotext", "-bbox", pdf, "-"});
    // Five blanks should be five times as wide as one; the factor 4 leaves room for rounding. With
    // a blank of 3 points, 15 passes against 12.
    EXPECT_GT(gapBetween(boxes, "wide", "gap"), 4 * gapBetween(boxes, "after", "a")) << boxes;

    const std::string info = tool({"pdfinfo", pdf});
    EXPECT_TRUE(std::regex_search(info, std::regex("Title: +Shopping\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Creator: +Vellora\n"))) << info;
    // A4 is about 595.28 by 841.89 points, so the height may be printed as 841.89 or rounded to
    // 842.
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;

    const std::string fonts = tool({"pdffonts", pdf});
    // This needs Noto Sans to be installed, since a substitute font would be listed under its own
    // name.
    EXPECT_NE(fonts.find("NotoSans-Regular"), std::string::npos) << fonts;
}

TEST_F(TextPdf, RichBodyIsMarkup)
{
    const std::string pdf = make(QStringLiteral("Rich"), QString(), QStringLiteral("<p>plain <b>strong</b></p>"), true);
    const std::string text = tool({"pdftotext", pdf, "-"});
    EXPECT_NE(text.find("plain strong"), std::string::npos) << text;
    EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
    // Extracted text carries no weight, so the bold font in the file is the evidence that <b> took
    // effect.
    EXPECT_NE(tool({"pdffonts", pdf}).find("NotoSans-Bold"), std::string::npos);
}

TEST_F(TextPdf, LongBodyRunsOnToMorePagesAndACallReplacesTheLast)
{
    QString body;
    for (int i = 1; i <= 200; ++i)
        body += QStringLiteral("Line %1 of a long note\n").arg(i);
    const std::string first = make(QStringLiteral("Long"), QString(), body, false);
    const std::string info = tool({"pdfinfo", first});
    std::smatch pages;
    // An assertion, because pages[1] is used below. The match points into info, which must
    // therefore stay alive and unchanged.
    ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +(\\d+)\n"))) << info;
    // A lower bound, as the exact page count depends on the font's line height.
    EXPECT_GE(std::stoi(pages[1]), 3);
    const std::string text = tool({"pdftotext", first, "-"});
    EXPECT_NE(text.find("Line 200 of a long note"), std::string::npos);
    // Every page keeps the A4 size.
    const std::string sizes = tool({"pdfinfo", "-f", "1", "-l", pages[1], first});
    // The pattern starts at "size:" because pdfinfo puts the page number before that word when
    // given a page range. The matches are then counted against the number of pages.
    const std::regex a4("size: +595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)");
    EXPECT_EQ(std::distance(std::sregex_iterator(sizes.begin(), sizes.end(), a4), std::sregex_iterator()),
              std::stoi(pages[1]));

    const std::string second = make(QStringLiteral("Short"), QString(), QStringLiteral("short"), false);
    EXPECT_EQ(second, first);
    EXPECT_NE(tool({"pdfinfo", second}).find("Pages:           1"), std::string::npos);
}

}  // namespace
