// The export with notes end to end with a real engine (our stand-in on
// poppler and qpdf): a PDF and a notes file in, a copy out, which poppler's
// own pdftoppm renders with the strokes where the person drew them, on an
// upright page and on a cropped page turned a quarter.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255), grey(128, 128, 128);

// Page 1 upright, 200 x 300 points, with a grey square at its lower right;
// page 2 cropped to 200 x 300 inside a larger media box and turned a
// quarter clockwise, so it shows 300 x 200.
std::string twoPages()
{
    return samplepdf::fromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 330] /CropBox [10 20 210 320] /Rotate 90 >>",
        samplepdf::stream("0.5 g 150 10 40 40 re f"),
    });
}

QJsonObject stroke(QJsonArray points, double width, const char *colour)
{
    return QJsonObject{{"p", points}, {"w", width}, {"c", colour}};
}

// Both pages shown on a 400 x 600 canvas: page 1 at scale 2, page 2 at
// scale 4/3, each from the canvas's left edge.
QJsonObject notes()
{
    return QJsonObject{
        {"canvas", QJsonArray{400, 600}},
        {"pages",
         QJsonObject{
             {"0", QJsonArray{stroke({100, 100}, 20, "#ff0000"), stroke({40, 400, 360, 400}, 8, "#0000ff")}},
             {"1", QJsonArray{stroke({40, 40}, 16, "#ff0000"), stroke({40, 200, 360, 200}, 8, "#0000ff")}},
         }},
    };
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 40;
}

class ExportWithEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pdfiumApi().ok) << "VESK_PDFIUM must name the stand-in";
        ASSERT_TRUE(pdfiumApi().canWrite);
        src = dir.file("paper.pdf");
        writeFile(src, twoPages());
        notesPath = dir.file(".paper.pdf.notes.json");
        writeFile(notesPath, QJsonDocument(notes()).toJson().toStdString());
    }
    QString exportTo(const std::string &dest)
    {
        return item.exportWithNotes(QString::fromStdString(src), QString::fromStdString(notesPath),
                                    QString::fromStdString(dest));
    }
    // poppler's picture of a page (1-based), its crop box at one pixel a point.
    QImage rendered(const std::string &pdf, int page)
    {
        const ProcessResult result = runProcess({"pdftoppm", "-png", "-singlefile", "-cropbox", "-r", "72", "-f",
                                                 std::to_string(page), "-l", std::to_string(page), pdf,
                                                 dir.file("page")});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return QImage(QString::fromStdString(dir.file("page.png"))).convertToFormat(QImage::Format_RGB32);
    }
    void expectNotesOnThePages(const std::string &pdf)
    {
        EXPECT_EQ(PdfDocument::countPages(QString::fromStdString(pdf)), 2);
        struct Probe {
            int page;
            QPoint at;
            QColor colour;
            const char *what;
        };
        const Probe probes[] = {
            {1, {50, 50}, red, "the dot, at canvas (100, 100) / 2"},
            {1, {50, 62}, white, "a dot of 10 points"},
            {1, {100, 200}, blue, "the line, at canvas y 400 / 2"},
            {1, {100, 206}, white, "a line 4 points wide"},
            {1, {10, 200}, white, "the line starts at x 20"},
            {1, {170, 270}, grey, "the page's own content stays"},
            {2, {30, 30}, red, "on the displayed page turned a quarter: canvas (40, 40) * 3/4"},
            {2, {150, 150}, blue, "the line at canvas y 200 * 3/4"},
            {2, {150, 30}, white, ""},
            {2, {30, 170}, white, ""},
            {2, {290, 150}, white, "the line ends at x 270"},
        };
        QImage pages[3];
        pages[1] = rendered(pdf, 1);
        pages[2] = rendered(pdf, 2);
        ASSERT_EQ(pages[1].size(), QSize(200, 300));
        ASSERT_EQ(pages[2].size(), QSize(300, 200));
        for (const Probe &probe : probes) {
            SCOPED_TRACE(testing::Message() << "page " << probe.page << " (" << probe.at.x() << ", " << probe.at.y()
                                            << ") " << probe.what);
            const QColor found = pages[probe.page].pixelColor(probe.at);
            EXPECT_TRUE(near(found, probe.colour)) << found.name().toStdString();
        }
    }

    TempDir dir;
    PdfDocument item;
    std::string src, notesPath;
};

TEST_F(ExportWithEngine, CopyShowsTheStrokesWhereTheyWereDrawn)
{
    const std::string original = readFile(src);
    const std::string dest = dir.file("paper with notes.pdf");
    ASSERT_EQ(exportTo(dest), QString());
    EXPECT_EQ(readFile(src), original);
    EXPECT_FALSE(fileExists(dest + ".part"));
    expectNotesOnThePages(dest);
}

TEST_F(ExportWithEngine, ExportOntoTheSourceItself)
{
    ASSERT_EQ(exportTo(src), QString());
    EXPECT_FALSE(fileExists(src + ".part"));
    expectNotesOnThePages(src);
}

TEST_F(ExportWithEngine, FailedExportLeavesNothingBehind)
{
    const std::string dest = dir.file("no such folder/copy.pdf");
    EXPECT_EQ(exportTo(dest), QStringLiteral("The copy couldn't be written."));
    EXPECT_FALSE(fileExists(dest));
    EXPECT_FALSE(fileExists(dest + ".part"));
}

}  // namespace
