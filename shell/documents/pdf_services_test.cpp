// The PDF services with a real engine (our stand-in on poppler), on PDFs
// made here: page counts, renders for printing (which pages, and how a page
// is turned and placed on the sheet), and page texts against pdftotext.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRegularExpression>

#include <string>
#include <vector>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// One page of w x h points with a red square of 40 points in its top left
// corner, so a render shows which way the page was turned.
std::string markedPage(int w, int h)
{
    // PDF's y axis points up from the bottom edge, so the square's lower side is at h - 40: 160 on
    // a page 200 high.
    const std::string content = "1 0 0 rg 0 " + std::to_string(h - 40) + " 40 40 re f";
    return samplepdf::fromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
            "] /Contents 4 0 R >>",
        samplepdf::stream(content),
    });
}

// Steps of 36 degrees give ten distinct hues for 0 to 9; 10 would be 360, outside the range
// fromHsv takes.
QColor hue(int i) { return QColor::fromHsv(i * 36, 255, 255); }

// The page whose colour is closest to the middle of a printed sheet.
int pageShown(const QImage &sheet, int pages)
{
    const QColor middle = sheet.pixelColor(sheet.width() / 2, sheet.height() / 2);
    // The start distance is above the largest possible one, 3 * 255 = 765, so the first page
    // compared becomes the best; on a tie the earlier page stays.
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < pages; ++i) {
        const QColor c = hue(i);
        const int distance =
            std::abs(c.red() - middle.red()) + std::abs(c.green() - middle.green()) + std::abs(c.blue() - middle.blue());
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Splits at runs of whitespace, so texts that differ only in line breaks or spacing compare equal.
QStringList words(const QString &text) { return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); }

// Gives each test a ten-page PDF whose pages differ in hue, so that a rendered sheet tells by its
// colour which page it shows.
class PdfServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body; without an engine countPages would return 0
        // and renderPages an error text.
        ASSERT_TRUE(pdfiumApi().ok) << "VESK_PDFIUM must name the stand-in";
        std::vector<samplepdf::Page> pages;
        for (int i = 0; i < 10; ++i)
            pages.push_back({{100, 130}, hue(i), {}});
        tenPages = QString::fromStdString(dir.file("ten.pdf"));
        ASSERT_TRUE(samplepdf::write(tenPages, pages));
    }
    // The pages a print run of from .. to renders, by their colours.
    std::vector<int> printed(int from, int to, QString *result = nullptr)
    {
        std::vector<int> shown;
        // The sheet has the page's own size, so the page is drawn at scale 1 without margins and
        // its middle is the sheet's middle.
        const QString outcome = PdfDocument::renderPages(tenPages, from, to, QSize(100, 130), [&](const QImage &sheet) {
            EXPECT_EQ(sheet.size(), QSize(100, 130));
            EXPECT_EQ(sheet.format(), QImage::Format_RGB32);
            shown.push_back(pageShown(sheet, 10));
            return true;
        });
        // A caller that doesn't ask for the outcome expects success, which renderPages reports as
        // an empty string.
        if (result)
            *result = outcome;
        else
            EXPECT_EQ(outcome, QString());
        return shown;
    }
    TempDir dir;
    QString tenPages;
};

TEST_F(PdfServices, CountsPages)
{
    EXPECT_EQ(PdfDocument::countPages(tenPages), 10);
    writeFile(dir.file("letter.pdf"), "Dear reader,\n");
    // A file that isn't a PDF and a missing one both leave the engine without a document, and the
    // count stays at 0.
    EXPECT_EQ(PdfDocument::countPages(QString::fromStdString(dir.file("letter.pdf"))), 0);
    EXPECT_EQ(PdfDocument::countPages(QString::fromStdString(dir.file("gone.pdf"))), 0);
}

TEST_F(PdfServices, PrintRangeIsClampedToTheDocument)
{
    struct Case {
        int from, to;
        std::vector<int> pages;
    };
    // Pages count from 0, so the last is 9. For 20..30 both ends are pulled down to 9, which
    // prints the last page; for -5..-2 the start becomes 0 and the end is raised to it. At least
    // one page is printed in each case.
    const Case cases[] = {
        {0, 2, {0, 1, 2}},
        {5, 2, {5}},  // backwards: the first page only
        {-3, 1, {0, 1}},
        {8, 20, {8, 9}},
        {20, 30, {9}},
        {-5, -2, {0}},
        {4, 4, {4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        EXPECT_EQ(printed(c.from, c.to), c.pages);
    }
}

TEST_F(PdfServices, PrintRunEndsWhenTheCallerSaysSo)
{
    int calls = 0;
    // The callback returns true on its first call and false on its second, which ends the loop
    // after two of ten pages. Stopping early is not an error, so the result is still empty.
    EXPECT_EQ(PdfDocument::renderPages(tenPages, 0, 9, QSize(50, 65), [&](const QImage &) { return ++calls < 2; }),
              QString());
    EXPECT_EQ(calls, 2);
}

TEST_F(PdfServices, PrintFailures)
{
    auto run = [](const std::string &path) {
        return PdfDocument::renderPages(QString::fromStdString(path), 0, 3, QSize(50, 50),
                                        [](const QImage &) { return true; });
    };
    EXPECT_EQ(run(dir.file("gone.pdf")), QStringLiteral("The PDF couldn't be opened."));
    int calls = 0;
    // A width of 0 makes a null QImage, and renderPages returns before it reaches the callback.
    // The message counts pages from 1.
    EXPECT_EQ(PdfDocument::renderPages(tenPages, 0, 0, QSize(0, 50), [&](const QImage &) { return ++calls > 0; }),
              QStringLiteral("Page 1 couldn't be read."))
        << "a sheet of no size is never rendered into";
    EXPECT_EQ(calls, 0);
}

// A page is turned a quarter clockwise when its orientation differs from
// the sheet's, and centred on it.
TEST_F(PdfServices, PrintTurnsAndCentresThePage)
{
    struct Case {
        const char *what;
        QSize page, sheet;
        QPoint red, white;  // inside the page's red corner, and inside the page away from it
        QPoint margin;      // on the sheet outside the page
    };
    // Traced for the turned landscape page: the scale is min(400 / 200, 300 / 100) = 2, so the
    // page covers 200 x 400 pixels and starts at x = (300 - 200) / 2 = 50. The clockwise turn
    // takes the red corner to the top right, x 170 to 250 and y 0 to 80, which holds (240, 10);
    // (60, 10) is page without red, and (20, 200) lies in the margin.
    const Case cases[] = {
        {"portrait on portrait", {100, 200}, {300, 400}, {60, 10}, {240, 10}, {20, 200}},
        {"landscape on portrait, turned", {200, 100}, {300, 400}, {240, 10}, {60, 10}, {20, 200}},
        {"landscape on landscape", {200, 100}, {400, 300}, {10, 60}, {390, 60}, {200, 20}},
        {"portrait on landscape, turned", {100, 200}, {400, 300}, {390, 60}, {10, 60}, {200, 20}},
        {"square counts as upright", {100, 100}, {300, 400}, {10, 60}, {290, 60}, {150, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("marked.pdf");
        writeFile(path, markedPage(c.page.width(), c.page.height()));
        QImage sheet;
        ASSERT_EQ(PdfDocument::renderPages(QString::fromStdString(path), 0, 0, c.sheet,
                                           [&](const QImage &image) {
                                               // Keeps the sheet beyond the callback, so the pixels
                                               // can be checked after the run has succeeded.
                                               sheet = image;
                                               return true;
                                           }),
                  QString());
        ASSERT_EQ(sheet.size(), c.sheet);
        EXPECT_EQ(sheet.pixelColor(c.red), QColor(255, 0, 0));
        EXPECT_EQ(sheet.pixelColor(c.white), QColor(255, 255, 255));
        EXPECT_EQ(sheet.pixelColor(c.margin), QColor(255, 255, 255));
    }
}

TEST_F(PdfServices, PageTextsHoldPdftotextsWords)
{
    const QString reading = QString::fromStdString(dir.file("reading.pdf"));
    ASSERT_TRUE(samplepdf::writeReadingPage(reading));
    const QString mixed = QString::fromStdString(dir.file("mixed.pdf"));
    // Covers letters outside ASCII, a page without text between two with text, and a landscape
    // page.
    ASSERT_TRUE(samplepdf::write(mixed, {{{300, 400}, Qt::white, QString::fromUtf8("Grüße aus Bern")},
                                         {{300, 400}, Qt::gray, {}},
                                         {{400, 300}, Qt::white, QStringLiteral("zebra crossing 42")}}));
    for (const QString &path : {reading, mixed}) {
        SCOPED_TRACE(path.toStdString());
        const QStringList texts = PdfDocument::pageTexts(path, 400);
        // The page without text must still have its entry, or the texts after it would be compared
        // with the wrong pages.
        ASSERT_EQ(texts.size(), PdfDocument::countPages(path));
        for (int i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            // pdftotext counts pages from 1 and writes to standard output when the target is a
            // dash.
            const ProcessResult result = runProcess(
                {"pdftotext", "-f", std::to_string(i + 1), "-l", std::to_string(i + 1), path.toStdString(), "-"});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(words(texts[i]).join(QLatin1Char(' ')).toStdString(),
                      words(QString::fromStdString(result.out)).join(QLatin1Char(' ')).toStdString());
        }
    }
    // Two nearly empty texts would also match above, so this makes sure the reading page really
    // yields words. value(0) gives an empty string, not a failed access, if the list is empty.
    EXPECT_GT(words(PdfDocument::pageTexts(reading, 400).value(0)).size(), 200);
}

}  // namespace
