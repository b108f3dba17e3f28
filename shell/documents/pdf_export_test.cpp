// The export with notes: the notes image and its placement as plain logic,
// and the export's steps and failures against the scriptable fake engine,
// whose log shows which pages got an image, with which matrix, and what was
// saved.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_notes.h"
#include "shell/documents/testing/fake_engine.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Gives the tests the fake engine's log and its count of open pages. The static is built on the
// first call and shared by every test in the binary, so what one test logs is still there for the
// next unless it is cleared.
const FakeEngine &engine()
{
    static const FakeEngine fake(std::getenv("VESK_PDFIUM"));
    return fake;
}

// Points are a flat list of x, y pairs in canvas pixels. Optional keys such as "c", "h" and "e"
// come in through extra; "p" and "w" are inserted last, so they replace the same keys there.
QJsonObject stroke(QJsonArray points, double width, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("p"), points);
    extra.insert(QStringLiteral("w"), width);
    return extra;
}

// The matrix takes (x, y) of the unit square to (a x + c y + e, b x + d y + f) on the page. With
// one quarter turn, (0, 0) lands on (210, 20) and (1, 0) on (210, 320): the page's right edge is
// the bottom edge as displayed.
TEST(NotesPlacement, UnitSquareLandsOnTheDisplayedPage)
{
    // Left, bottom, right, top. The box starts away from the origin, so a placement that forgot
    // the offset would show in e and f.
    const pdfnotes::PageBox box{10, 20, 210, 320};
    struct Case {
        int rotation;
        double pw, ph;  // as displayed
        pdfnotes::Placement expected;
    };
    // Rotation counts quarter turns clockwise. Odd ones swap the displayed width and height, while
    // the box stays in unrotated page coordinates.
    const Case cases[] = {
        {0, 200, 300, {200, 0, 0, 300, 10, 20}},
        {1, 300, 200, {0, 300, -200, 0, 210, 20}},
        {2, 200, 300, {-200, 0, 0, -300, 210, 320}},
        {3, 300, 200, {0, -300, 200, 0, 10, 320}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        const pdfnotes::Placement m = pdfnotes::placement(box, c.rotation, c.pw, c.ph);
        EXPECT_DOUBLE_EQ(m.a, c.expected.a);
        EXPECT_DOUBLE_EQ(m.b, c.expected.b);
        EXPECT_DOUBLE_EQ(m.c, c.expected.c);
        EXPECT_DOUBLE_EQ(m.d, c.expected.d);
        EXPECT_DOUBLE_EQ(m.e, c.expected.e);
        EXPECT_DOUBLE_EQ(m.f, c.expected.f);
    }
}

// The page is first fitted into the canvas, then doubled. A 1000 x 600 canvas shows a 200 x 300
// page at scale min(5, 2) = 2, so at 400 x 600, which gives an 800 x 1200 image. In the second
// case doubling would give 6000 x 9000, and the cap scales both sides down alike.
TEST(NotesImage, CoversThePageAtUpToTwiceTheCanvasResolution)
{
    struct Case {
        QSizeF canvas, page;
        QSize image;
    };
    const Case cases[] = {
        {{400, 600}, {200, 300}, {800, 1200}},    // twice the canvas
        {{3000, 4500}, {200, 300}, {2000, 3000}},  // the longer side held at 3000
        {{1000, 600}, {200, 300}, {800, 1200}},   // only the page's part of a wide canvas
    };
    for (const Case &c : cases) {
        // No strokes still give an image of full size, transparent where nothing is drawn.
        const QImage image = pdfnotes::drawNotes({}, c.canvas, c.page);
        EXPECT_EQ(image.size(), c.image);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32);
        EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 0, 0));
    }
}

// A canvas point (x, y) lands on image pixel (2 (x - 50), 2 y), so the dot at (150, 100) is looked
// for at (200, 200). The eraser stands after the red line in the array, and the line has to be
// gone where they cross, so strokes must take effect in array order.
TEST(NotesImage, StrokesDotsHighlightsAndEraser)
{
    // A 500 x 600 canvas shows a 200 x 300 page at scale 2 from x = 50;
    // the image has 2 pixels a canvas pixel.
    const QJsonArray strokes{
        stroke({150, 100}, 10, {{"c", "#0000ff"}}),                                  // dot at image (200, 200)
        stroke({100, 300, 400, 300}, 4, {{"c", "red"}}),                              // line at image y 600
        stroke({250, 250, 250, 350}, 4, {{"e", true}}),                               // erases 24 px around x 250
        stroke({100, 500, 400, 500}, 10, {{"c", "#00ff00"}, {"h", true}}),            // highlight at image y 1000
        stroke({100}, 10),                                                           // too short: skipped
    };
    const QImage image = pdfnotes::drawNotes(strokes, {500, 600}, {200, 300});
    ASSERT_EQ(image.size(), QSize(800, 1200));
    EXPECT_EQ(image.pixel(200, 200), qRgba(0, 0, 255, 255)) << "a single point is a dot";
    // A width of 10 is a radius of 10 image pixels, and this pixel is 12 below the centre.
    EXPECT_EQ(qAlpha(image.pixel(200, 212)), 0) << "of the stroke's width";
    EXPECT_EQ(image.pixel(200, 600), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(400, 600)), 0) << "the eraser cleared the line";
    // Width 4 times six is 24 canvas pixels, or 24 image pixels to either side of x 400. So 380 is
    // cleared and 372 keeps the line.
    EXPECT_EQ(qAlpha(image.pixel(400 - 20, 600)), 0) << "six times its width";
    EXPECT_EQ(qAlpha(image.pixel(400 - 28, 600)), 255);
    const QRgb highlight = image.pixel(400, 1000);
    // 102 of 255 is an opacity of 40 percent.
    EXPECT_NEAR(qAlpha(highlight), 102, 1);
    EXPECT_EQ(qGreen(highlight), 255);
    EXPECT_EQ(qAlpha(image.pixel(104, 1000)), 102);
    // The highlight starts at image x 100. A round cap with a radius of 10 would have coloured x
    // 94 as well.
    EXPECT_EQ(qAlpha(image.pixel(94, 1000)), 0) << "flat caps end at the first point";
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
}

// Each test starts with a source of twelve equal pages and a destination path where no file exists
// yet. The sources are JSON descriptions that the fake engine reads in place of real PDFs.
class ExportWithNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pdfiumApi().ok);
        ASSERT_TRUE(pdfiumApi().canWrite);
        // The fake outlives the single test, so lines logged earlier would otherwise be counted
        // here.
        engine().clearLog();
        src = file("doc.pdf", QJsonObject{{"pages", pages(12)}});
        dest = QString::fromStdString(dir.file("copy.pdf"));
    }
    // Runs after failed exports too, so the error paths are held to closing their pages as well.
    void TearDown() override { EXPECT_EQ(engine().openPages(), 0) << "every loaded page is closed again"; }

    // Pages of 200 x 300 fill the default 400 x 600 canvas exactly at scale 2, which keeps the
    // expected sizes and matrices simple.
    static QJsonArray pages(int n)
    {
        QJsonArray list;
        for (int i = 0; i < n; ++i)
            list.append(QJsonObject{{"width", 200}, {"height", 300}});
        return list;
    }
    QString file(const char *name, const QJsonObject &content)
    {
        const std::string path = dir.file(name);
        writeFile(path, QJsonDocument(content).toJson().toStdString());
        return QString::fromStdString(path);
    }
    // The running number gives each notes file its own name, so a test can hold several at once
    // without one overwriting another.
    QString notes(const QJsonObject &pagesObject, QJsonArray canvas = {400, 600})
    {
        const std::string name = "notes-" + std::to_string(++notesFiles) + ".json";
        return file(name.c_str(), QJsonObject{{"canvas", canvas}, {"pages", pagesObject}});
    }
    // The smallest notes that count as something to place: one stroke of one point.
    static QJsonArray dot() { return {stroke({100, 100}, 4)}; }
    // Reads and empties the log in one go, so a second call returns only what came later. A test
    // that checks several tags has to keep the text.
    std::string log() const
    {
        const std::string text = engine().log();
        engine().clearLog();
        return text;
    }
    TempDir dir;
    PdfDocument item;
    QString src, dest;
    int notesFiles = 0;
};

TEST_F(ExportWithNotes, PagesInKeyOrderEachWithOneImage)
{
    // QJsonObject keeps its keys sorted as text: -1, 10, 12, 2, 4, x. Dropping -1 and 12 as out of
    // range and 4 as empty leaves pages 10, 2 and 0.
    const QString notesPath = notes(QJsonObject{{"2", dot()},
                                                {"10", dot()},
                                                {"-1", dot()},
                                                {"12", dot()},  // beyond the last page
                                                {"4", QJsonArray()},
                                                {"x", dot()}});  // reads as page 0
    ASSERT_EQ(item.exportWithNotes(src, notesPath, dest), QString());
    const std::string text = log();
    EXPECT_EQ(taggedLines(text, "LoadPage "), (std::vector<std::string>{"10", "2", "0"}))
        << "keys in text order, pages outside the document or without strokes skipped";
    EXPECT_EQ(taggedLines(text, "ImageSetBitmap ").size(), 3u);
    // Twice the 400 x 600 that the page takes up on the canvas.
    EXPECT_EQ(taggedLines(text, "ImageSetBitmap ").front(), "1 800 1200 4");
    // Stretches the unit square to the whole 200 x 300 page, with its corner at the origin.
    EXPECT_EQ(taggedLines(text, "ImageSetMatrix ").front(), "200 0 0 300 0 0");
    EXPECT_EQ(taggedLines(text, "InsertObject "), (std::vector<std::string>{"10 image", "2 image", "0 image"}));
    EXPECT_EQ(taggedLines(text, "GenerateContent ").size(), 3u);
    // One save for the whole document, however many pages got an image.
    EXPECT_EQ(taggedLines(text, "SaveAsCopy "), std::vector<std::string>{"2"});
    // This is the text the fake writes as its copy, so finding it at dest shows that the saved
    // output arrived there.
    EXPECT_EQ(readFile(dest.toStdString()), "%PDF-fake copy\n");
    EXPECT_FALSE(fileExists(dest.toStdString() + ".part"));
}

// Page 40 is outside the twelve pages, so no image object is made, yet the export succeeds and
// saves.
TEST_F(ExportWithNotes, NotesWithNothingToPlaceStillMakeACopy)
{
    ASSERT_EQ(item.exportWithNotes(src, notes(QJsonObject{{"40", dot()}}), dest), QString());
    EXPECT_TRUE(taggedLines(log(), "NewImageObj").empty());
    EXPECT_EQ(readFile(dest.toStdString()), "%PDF-fake copy\n");
}

// Page 0 has no width to scale the notes to. Leaving it out must not stop page 1 from getting its
// image.
TEST_F(ExportWithNotes, PagesOfNoSizeAreSkipped)
{
    src = file("flat.pdf", QJsonObject{{"pages", QJsonArray{QJsonObject{{"width", 0}, {"height", 300}},
                                                            QJsonObject{{"width", 200}, {"height", 300}}}}});
    ASSERT_EQ(item.exportWithNotes(src, notes(QJsonObject{{"0", dot()}, {"1", dot()}}), dest), QString());
    EXPECT_EQ(taggedLines(log(), "InsertObject "), std::vector<std::string>{"1 image"});
}

// Every failure leaves dest as it was, and no ".part" beside it.
TEST_F(ExportWithNotes, FailuresLeaveTheDestinationAsItWas)
{
    const std::string before = "%PDF-1.4 the person's own copy\n";
    // Only the second page refuses, so the export fails after the first one has taken its image.
    // The message counts pages from 1, hence "page 2".
    const QString refusing =
        file("refusing.pdf", QJsonObject{{"pages", QJsonArray{QJsonObject{{"width", 200}, {"height", 300}},
                                                              QJsonObject{{"width", 200},
                                                                          {"height", 300},
                                                                          {"refusesImages", true}}}}});
    const QString failingSave =
        file("failing.pdf", QJsonObject{{"saveFails", true}, {"pages", pages(2)}});
    // Notes on both pages, so that the refusing document gets as far as its second page.
    const QString good = notes(QJsonObject{{"0", dot()}, {"1", dot()}});
    struct Case {
        const char *what;
        QString src, notes;
        const char *error;
    };
    // Each row spoils one input and leaves the others good, so the message can be tied to that
    // step. The "bad.json" row uses a comma expression to write the file before its path is used.
    const Case cases[] = {
        {"notes missing", src, QString::fromStdString(dir.file("none.json")), "The notes couldn't be read."},
        {"canvas of no size", src, notes(QJsonObject{{"0", dot()}}, QJsonArray{0, 0}),
         "The notes are from an older version and couldn't be placed."},
        {"no canvas", src, file("old.json", QJsonObject{{"pages", QJsonObject{{"0", dot()}}}}),
         "The notes are from an older version and couldn't be placed."},
        {"notes not JSON", src, QString::fromStdString((writeFile(dir.file("bad.json"), "{"), dir.file("bad.json"))),
         "The notes are from an older version and couldn't be placed."},
        {"source does not open", QString::fromStdString(dir.file("gone.pdf")), good, "The PDF couldn't be opened."},
        {"image refused", refusing, good, "The notes couldn't be added to page 2."},
        {"save fails", failingSave, good, "The copy couldn't be written."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for every case, so damage done by one case can't show up in the next.
        writeFile(dest.toStdString(), before);
        EXPECT_EQ(item.exportWithNotes(c.src, c.notes, dest), QString::fromUtf8(c.error));
        EXPECT_EQ(readFile(dest.toStdString()), before);
        EXPECT_FALSE(fileExists(dest.toStdString() + ".part"));
    }
    // Kept out of the table because the folder doesn't exist, so there can be no earlier copy to
    // compare with.
    const QString nowhere = QString::fromStdString(dir.file("missing-folder/copy.pdf"));
    EXPECT_EQ(item.exportWithNotes(src, good, nowhere), QStringLiteral("The copy couldn't be written."));
    EXPECT_FALSE(fileExists(nowhere.toStdString()));
}

// With source and destination the same path, writing straight to the destination would destroy the
// only original when the save fails.
TEST_F(ExportWithNotes, FailedSaveOntoTheSourceKeepsIt)
{
    const QString failingSave = file("failing.pdf", QJsonObject{{"saveFails", true}, {"pages", pages(2)}});
    const std::string original = readFile(failingSave.toStdString());
    EXPECT_EQ(item.exportWithNotes(failingSave, notes(QJsonObject{{"0", dot()}}), failingSave),
              QStringLiteral("The copy couldn't be written."));
    EXPECT_EQ(readFile(failingSave.toStdString()), original) << "byte for byte";
    EXPECT_FALSE(fileExists(failingSave.toStdString() + ".part"));

    // A stale ".part" from an earlier run is no obstacle.
    writeFile(src.toStdString() + ".part", "left over");
    // The source must end up with the newly saved copy. Finding "left over" in it would mean that
    // the stale file had been moved into place.
    EXPECT_EQ(item.exportWithNotes(src, notes(QJsonObject{{"0", dot()}}), src), QString());
    EXPECT_EQ(readFile(src.toStdString()), "%PDF-fake copy\n");
    EXPECT_FALSE(fileExists(src.toStdString() + ".part"));
}

}  // namespace
