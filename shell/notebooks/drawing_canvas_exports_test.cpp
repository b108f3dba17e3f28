// Exports of the drawing item, checked with the tools people open them with:
// pdfinfo and pdftoppm for the PDF, xmllint for the SVG, the image reader for
// the PNGs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>

#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::runProcess;
using vesk::testing::TempDir;

// Members are built in the order they stand: dir first, since folder and out are paths inside it,
// then the scene. They are destroyed in reverse, so dir outlives the canvas. The out folder is
// only named here, not created.
struct Book {
    TempDir dir;
    QString folder;
    QString out;
    CanvasScene scene;
    // The default title holds characters that cannot stand in a file name. File names are expected
    // to carry "My-Notes- week-", while the PDF's Title field keeps the text as given.
    explicit Book(const QList<NotebookPage> &pages, const QString &title = "My/Notes: week?")
        : folder(writeNotebook(QString::fromStdString(dir.file("book")), pages, {{"name", title}})),
          out(QString::fromStdString(dir.file("exports"))), scene({200, 300})
    {
        // An EXPECT, because gtest's ASSERT macros return from the function and do not compile in
        // a constructor.
        EXPECT_TRUE(scene.canvas->open(folder));
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    // Breaks page n's file and drops its caches, so it cannot be loaded.
    void damage(int n)
    {
        const QString id = canvas().pageId(n);
        QDir(folder + "/pages/" + id).removeRecursively();
        // The text breaks off after an opening brace, so it cannot parse. The page keeps its place
        // in the open notebook, and a PDF of three pages with one damaged still has three.
        vesk::testing::writeFile((folder + "/pages/" + id + ".json").toStdString(), "{ not json");
    }
};

QList<NotebookPage> pages(int count, QSize size = {1400, 2100})
{
    QList<NotebookPage> list;
    for (int i = 0; i < count; ++i)
        list.append(scribbledPage(size));
    return list;
}

// Grey levels from 250 up pass as white, which leaves room for slight rounding in a renderer.
// Grayscale8 has one byte a pixel, so x indexes the scan line directly. A null image has no rows
// and counts as white.
bool isWhite(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (grey.constScanLine(y)[x] < 250)
                return false;
    return true;
}

TEST(DrawingExports, NamesFollowTheTitlePageAndEarlierExports)
{
    // The shown index counts from 0, so index 1 gives "page 2" in the name. A notebook of one page
    // gets no page number, and a PDF gets none either because it holds the whole notebook.
    struct Case {
        int pageCount;
        int shown;
        QStringList png;
        QString pdf;
    } cases[] = {
        {1, 0, {"My-Notes- week-.png", "My-Notes- week- (2).png"}, "My-Notes- week-.pdf"},
        {3, 1, {"My-Notes- week- page 2.png", "My-Notes- week- page 2 (2).png"}, "My-Notes- week-.pdf"},
    };
    for (const Case &c : cases) {
        Book book(pages(c.pageCount, {300, 400}));
        book.canvas().goPage(c.shown);
        // Both rounds export the same page to the same folder. The first file has to be there for
        // the second to take the " (2)" name.
        for (const QString &name : c.png)
            EXPECT_EQ(book.canvas().exportPng(book.out), book.out + "/" + name);
        EXPECT_EQ(book.canvas().exportPdf(book.out), book.out + "/" + c.pdf);
        // The SVG gets the plain name although a PNG with that stem exists, since the extension
        // keeps the two apart.
        QString svg = c.png.first();
        svg.replace(".png", ".svg");
        EXPECT_EQ(book.canvas().exportSvg(book.out), book.out + "/" + svg);
    }
}

TEST(DrawingExports, PngIsTheCurrentPageWithItsPaperAtPageSize)
{
    Book book(pages(1, {300, 400}));
    book.scene.draw({{20, 380}, {150, 380}, {280, 380}});
    const QString path = book.canvas().exportPng(book.out);
    const QImage image(path);
    ASSERT_EQ(image.size(), QSize(300, 400));
    // No difference at all is allowed: PNG is lossless, so after conversion to the renderer's
    // pixel format the file must match a fresh render of the page.
    EXPECT_EQ(maxChannelDifference(image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                   renderPage(book.canvas().currentPage(), true, QSize(-1, -1))),
              0);
    // The unsaved stroke is in it.
    EXPECT_LT(qGray(image.pixel(150, 380)), 100);
}

TEST(DrawingExports, PageImagesAreGreyAndAtMostTheWidthAsked)
{
    TempDir dir;
    // The middle page is narrower than 1200, to show that small pages are not enlarged.
    Book book({scribbledPage({1400, 2100}), scribbledPage({1000, 1500}), scribbledPage({1400, 2100})});
    book.damage(2);
    // The height follows the width: 2100 * 1200 / 1400 = 1800, and 1500 * 500 / 1000 = 750. The
    // three refusals are the damaged page, the index just past the last page and a negative index.
    struct Case {
        int n;
        int maxW;
        bool written;
        QSize size;
    } cases[] = {
        {0, 1200, true, {1200, 1800}},
        {1, 1200, true, {1000, 1500}},
        {1, 500, true, {500, 750}},
        {2, 1200, false, {}},
        {3, 1200, false, {}},
        {-1, 1200, false, {}},
    };
    for (const Case &c : cases) {
        // Neither the exports folder nor "deep" exists at the first export, so the call has to
        // create both. The width is in the name because page 1 is exported at two widths.
        const QString file = book.out + QStringLiteral("/deep/page-%1-%2.png").arg(c.n).arg(c.maxW);
        EXPECT_EQ(book.canvas().exportPageImage(c.n, file, c.maxW), c.written) << c.n;
        QImageReader reader(file);
        // A reader without a file reports an invalid size, which equals the default QSize of the
        // refused cases. The same line thus also checks that a refusal leaves no file.
        EXPECT_EQ(reader.size(), c.size) << c.n;
        if (c.written)
            EXPECT_EQ(reader.read().format(), QImage::Format_Grayscale8) << c.n;
    }
    // The default width, and an existing file is replaced.
    const QString file = book.out + "/deep/page-0-1200.png";
    EXPECT_TRUE(book.canvas().exportPageImage(1, file));
    EXPECT_EQ(QImageReader(file).size(), QSize(1000, 1500));
    // Another page was read without disturbing the one shown.
    EXPECT_EQ(book.canvas().page(), 0);
    EXPECT_FALSE(book.canvas().isDirty());
}

std::map<std::string, std::string> pdfInfo(const QString &path)
{
    const auto result = runProcess({"pdfinfo", path.toStdString()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first colon, so a value with colons of its own stays whole: "Title:
        // My/Notes: week?" gives the key "Title" and the rest as its value.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

TEST(DrawingExports, PdfHasEveryPageAndLeavesADamagedOneBlank)
{
    Book book(pages(3));
    book.damage(1);
    const QString path = book.canvas().exportPdf(book.out);
    ASSERT_FALSE(path.isEmpty());
    // Not const, because operator[] inserts missing keys. A field that pdfinfo did not print reads
    // as an empty string and fails its comparison.
    auto info = pdfInfo(path);
    EXPECT_EQ(info["Pages"], "3");
    EXPECT_EQ(info["Title"], "My/Notes: week?");
    EXPECT_EQ(info["Creator"], "Vellora Notebook");
    // The first 13 characters are exactly "504 x 756 pts"; pdfinfo may add a paper name after
    // them. 504 points are 7 inches, so 1400 pixels make 200 to the inch.
    EXPECT_EQ(info["Page size"].substr(0, 13), "504 x 756 pts");

    TempDir renders;
    const std::string prefix = renders.file("page");
    const auto result = runProcess({"pdftoppm", "-r", "20", "-png", path.toStdString(), prefix});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // pdftoppm numbers pages from 1, so the damaged page with index 1 is in the file ending in
    // "-2.png".
    const QImage first(QString::fromStdString(prefix + "-1.png"));
    const QImage second(QString::fromStdString(prefix + "-2.png"));
    const QImage third(QString::fromStdString(prefix + "-3.png"));
    ASSERT_FALSE(first.isNull());
    // 7 x 10.5 inches at 20 dots per inch.
    EXPECT_EQ(first.size(), QSize(140, 210));
    EXPECT_FALSE(isWhite(first));
    EXPECT_TRUE(isWhite(second));
    EXPECT_FALSE(isWhite(third));
}

TEST(DrawingExports, SvgIsWellFormedXml)
{
    NotebookPage page = scribbledPage({400, 600});
    // The second layer starts as a copy of the first, so both hold the same strokes before the
    // mirrored one is added to the second.
    page.layers.append(page.layers.at(0));
    PageOp mirrored = strokeOp("highlighter", 10, line({20, 20}, {120, 60}, 1));
    mirrored.symmetry = 1;
    mirrored.centre = QPointF(200, 300);
    addOp(page, 1, mirrored);
    Book book({page});
    const QString path = book.canvas().exportSvg(book.out);
    ASSERT_FALSE(path.isEmpty());
    const auto lint = runProcess({"xmllint", "--noout", path.toStdString()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    const std::string svg = vesk::testing::readFile(path.toStdString());
    EXPECT_EQ(svg.find("<?xml"), std::string::npos);
    size_t polylines = 0;
    // Each search starts one character past the last match, or it would find the same tag again.
    // The total is 2 + 2 strokes plus 2 copies of the mirrored one.
    for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1))
        ++polylines;
    EXPECT_EQ(polylines, 6u);  // two strokes on each layer, and the mirrored one twice
}

TEST(DrawingExports, EveryExportCommitsAPendingSelection)
{
    using Export = std::function<bool(DrawingCanvas &, const QString &)>;
    const std::pair<const char *, Export> exports[] = {
        {"png", [](DrawingCanvas &c, const QString &out) { return !c.exportPng(out).isEmpty(); }},
        {"svg", [](DrawingCanvas &c, const QString &out) { return !c.exportSvg(out).isEmpty(); }},
        {"pdf", [](DrawingCanvas &c, const QString &out) { return !c.exportPdf(out).isEmpty(); }},
        {"page image", [](DrawingCanvas &c, const QString &out) { return c.exportPageImage(0, out + "/p.png"); }},
    };
    // Every export gets a fresh book, since the one before has already committed its selection.
    for (const auto &[what, run] : exports) {
        Book book(pages(1, {300, 400}));
        // Placed text starts as a pending selection, not yet part of the page. Once committed it
        // is the layer's last op, a Picture, and can be undone.
        ASSERT_TRUE(book.canvas().placeText("Hello", Qt::black, 30, ""));
        ASSERT_TRUE(book.canvas().selecting());
        EXPECT_TRUE(run(book.canvas(), book.out)) << what;
        EXPECT_FALSE(book.canvas().selecting()) << what;
        const auto &ops = book.canvas().currentPage().layers.at(0).ops;
        EXPECT_EQ(ops.constLast().kind, PageOp::Picture) << what;
        EXPECT_TRUE(book.canvas().canUndo()) << what;
    }
}

TEST(DrawingExports, AnUnwritableDestinationGivesNoPathAndNoFile)
{
    Book book(pages(1, {300, 400}));
    // A plain file stands where a folder is needed. This fails for root too, whom missing write
    // permission would not stop.
    const QString blocked = book.out + "/file";
    QDir().mkpath(book.out);
    vesk::testing::writeFile(blocked.toStdString(), "a file, not a folder");
    EXPECT_EQ(book.canvas().exportPng(blocked), "");
    EXPECT_EQ(book.canvas().exportSvg(blocked), "");
    EXPECT_EQ(book.canvas().exportPdf(blocked), "");
    EXPECT_FALSE(book.canvas().exportPageImage(0, blocked + "/page.png"));
    // The listing must hold the blocking file alone, so a half-written export or one saved beside
    // it would show up.
    EXPECT_EQ(QDir(book.out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"file"});
}

}  // namespace
