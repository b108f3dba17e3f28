// The engine stand-in, called through the shell's binding as the shell
// calls it, on PDFs made here. Renders are held against poppler's own
// pdftoppm of the same page, the writing group against a render of the copy
// it wrote.
#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "shell/documents/pdf_engine.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

const Pdfium &api() { return pdfiumApi(); }

// Owns an open engine document. A failed open is a normal state here: handle is null and error
// holds the engine's code, which the tests on open errors read. Declare it before its pages, so
// that it is destroyed after them.
struct Document {
    explicit Document(const std::string &path, const char *password = nullptr)
    {
        // Held over the load and the error query together: the engine keeps one last error, and
        // another load in between would replace the code that belongs to this one.
        PdfEngineLock lock;
        handle = api().FPDF_LoadDocument(path.c_str(), password);
        error = handle ? 0 : api().FPDF_GetLastError();
    }
    ~Document()
    {
        if (handle)
            api().FPDF_CloseDocument(handle);
    }
    FPDF_DOCUMENT handle = nullptr;
    unsigned long error = 0;
};

struct Page {
    // The index counts from 0. One outside the document leaves handle null, and the destructor
    // then has nothing to close.
    Page(const Document &document, int index) : handle(api().FPDF_LoadPage(document.handle, index)) {}
    ~Page()
    {
        if (handle)
            api().FPDF_ClosePage(handle);
    }
    float width() const { return api().FPDF_GetPageWidthF(handle); }
    float height() const { return api().FPDF_GetPageHeightF(handle); }
    FPDF_PAGE handle;
};

// A white image of size with the page rendered into the area, as the shell
// renders (format 3 over the image's own memory).
QImage render(const Page &page, QSize size, QRect area, int rotate = 0, int flags = PdfRenderAnnotations)
{
    // RGB32 keeps each pixel in four bytes, blue first in memory on a little-endian machine, which
    // is the BGRx layout the bitmap is told. The bitmap borrows this memory, so the image has to
    // outlive it.
    QImage image(size, QImage::Format_RGB32);
    FPDF_BITMAP bitmap =
        api().FPDFBitmap_CreateEx(size.width(), size.height(), PdfBitmapBGRx, image.bits(), int(image.bytesPerLine()));
    // A new QImage has undefined pixels and a page paints only its own marks, so the paper has to
    // be laid down first.
    api().FPDFBitmap_FillRect(bitmap, 0, 0, size.width(), size.height(), 0xFFFFFFFF);
    api().FPDF_RenderPageBitmap(bitmap, page.handle, area.x(), area.y(), area.width(), area.height(), rotate, flags);
    api().FPDFBitmap_Destroy(bitmap);
    return image;
}

// Here the matrix alone places and scales the page. The clip is the whole bitmap, so only the
// bitmap's edges cut the picture.
QImage renderMatrix(const Page &page, QSize size, const FS_MATRIX &matrix)
{
    QImage image(size, QImage::Format_RGB32);
    FPDF_BITMAP bitmap =
        api().FPDFBitmap_CreateEx(size.width(), size.height(), PdfBitmapBGRx, image.bits(), int(image.bytesPerLine()));
    api().FPDFBitmap_FillRect(bitmap, 0, 0, size.width(), size.height(), 0xFFFFFFFF);
    const FS_RECTF clip{0, 0, float(size.width()), float(size.height())};
    api().FPDF_RenderPageBitmapWithMatrix(bitmap, page.handle, &matrix, &clip, PdfRenderAnnotations);
    api().FPDFBitmap_Destroy(bitmap);
    return image;
}

// A poppler program's picture of one page (1-based): pdftoppm (poppler's
// own rasteriser) or pdftocairo (poppler drawing through cairo, as the
// stand-in does).
QImage reference(const char *program, const std::string &pdf, int page, const std::vector<std::string> &extra,
                 const TempDir &dir)
{
    // With -singlefile the program adds only ".png" to the output root, with no page number, which
    // makes the result's name predictable. The next call overwrites it, so the picture is loaded
    // before returning.
    std::vector<std::string> argv = {program, "-png", "-singlefile", "-f", std::to_string(page),
                                     "-l",    std::to_string(page)};
    // The options have to stand before the two operands, the PDF and the output root.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf);
    argv.push_back(dir.file("reference"));
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // RGB32 gives pixels an alpha of 0xff, so they can be compared directly with qRgb() values.
    return QImage(QString::fromStdString(dir.file("reference.png"))).convertToFormat(QImage::Format_RGB32);
}

QImage pdftoppm(const std::string &pdf, int page, const std::vector<std::string> &extra, const TempDir &dir)
{
    return reference("pdftoppm", pdf, page, extra, dir);
}

// The two numbers catch different faults. If one block in 100 is off by 200 and the others agree,
// the mean is only 2, but farShare is 0.01, twice what expectCloseToPdftoppm allows.
struct Difference {
    double mean = 0;      // of the largest channel difference per block, 0..255
    double farShare = 0;  // blocks differing by more than 32 in a channel
};

// Compares the mean colours of block x block squares.
Difference compare(const QImage &a, const QImage &b, int block = 1)
{
    Difference d;
    // The zeroed result would pass the limits of the callers; it is the failure added here that
    // makes the test fail.
    if (a.size() != b.size()) {
        ADD_FAILURE() << "sizes differ: " << a.width() << "x" << a.height() << " and " << b.width() << "x"
                      << b.height();
        return d;
    }
    double sum = 0;
    long far = 0, blocks = 0;
    // Only whole blocks count. A picture of 954 x 1234 in blocks of 8 gives 119 x 154 blocks, and
    // the last two columns and rows are left out.
    for (int y = 0; y + block <= a.height(); y += block) {
        for (int x = 0; x + block <= a.width(); x += block) {
            // The sums are signed, so opposite differences within a block cancel: a glyph edge
            // moved by one pixel gives about +200 and -200 and adds nothing, while a missing shape
            // adds up.
            int delta[3] = {0, 0, 0};
            for (int j = 0; j < block; ++j) {
                for (int i = 0; i < block; ++i) {
                    const QRgb p = a.pixel(x + i, y + j), q = b.pixel(x + i, y + j);
                    delta[0] += qRed(p) - qRed(q);
                    delta[1] += qGreen(p) - qGreen(q);
                    delta[2] += qBlue(p) - qBlue(q);
                }
            }
            // The worst channel decides. With blocks of 8, a red sum of 640 over 64 pixels makes a
            // difference of 10.
            const double diff =
                std::max({std::abs(delta[0]), std::abs(delta[1]), std::abs(delta[2])}) / double(block * block);
            sum += diff;
            // The comparison yields 0 or 1, and a difference of exactly 32 does not count as far.
            far += diff > 32;
            ++blocks;
        }
    }
    // The pictures must hold at least one whole block. With none, 0 / 0 gives NaN, which the
    // callers' EXPECT_LT rejects.
    d.mean = sum / double(blocks);
    d.farShare = double(far) / double(blocks);
    return d;
}

// Printed on passing runs too, which shows how near a picture is to its limits. The far share
// appears as a percentage, although the limits are written as fractions.
void report(const char *against, int block, const Difference &d)
{
    std::printf("[difference] against %s, blocks of %d: mean %.3f, far %.4f%%\n", against, block, d.mean,
                100 * d.farShare);
}

// Within this of pdftoppm, which draws through its own rasteriser: glyphs
// land up to a pixel apart and their edges differ, so the pictures are also
// held side by side in blocks of 8 x 8 pixels (about three points at these
// scales), where a misplaced or missing shape still shows.
void expectCloseToPdftoppm(const QImage &ours, const QImage &pdftoppm)
{
    const Difference pixels = compare(ours, pdftoppm);
    const Difference blocks = compare(ours, pdftoppm, 8);
    report("pdftoppm", 1, pixels);
    report("pdftoppm", 8, blocks);
    // The pixel limit is loose because of the glyph edges; the block limits carry the check. At
    // 1620 x 2096 there are 202 x 262 = 52924 blocks, so at most 264 of them may be far.
    EXPECT_LT(pixels.mean, 16.0);
    EXPECT_LT(blocks.mean, 6.0);
    EXPECT_LT(blocks.farShare, 0.005);
}

// Through cairo both: the same picture up to rounding.
void expectSameAsCairo(const QImage &ours, const QImage &cairo)
{
    const Difference pixels = compare(ours, cairo);
    report("pdftocairo", 1, pixels);
    EXPECT_LT(pixels.mean, 0.5);
    // Both limits are needed: a small wrong patch hardly moves the mean, but it shows here. Of the
    // 480000 pixels of an 800 x 600 picture, fewer than 480 may be far.
    EXPECT_LT(pixels.farShare, 0.001);
}

// Turns the pages of a file with qpdf and writes the result.
void rotatePages(const std::string &in, const std::string &out, int degrees)
{
    QPDF qpdf;
    qpdf.processFile(in.c_str());
    // The helpers refer to the objects inside qpdf, so turning them changes what the writer puts
    // out. The false makes degrees the page's new angle instead of adding it to the one it has.
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(qpdf).getAllPages())
        page.rotatePage(degrees, false);
    QPDFWriter writer(qpdf, out.c_str());
    writer.write();
}

// gtest builds a new fixture for each test, so files never carry over from one test to the next.
// Within a test, two calls with the same name write to the same path.
class StandIn : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test calls through a
    // binding that did not load.
    void SetUp() override { ASSERT_TRUE(api().ok) << "VESK_PDFIUM must name the stand-in"; }
    std::string sample(const std::vector<samplepdf::Page> &pages, const char *name = "sample.pdf")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(samplepdf::write(QString::fromStdString(path), pages));
        return path;
    }
    // Objects are numbered by their position, starting at 1, and references such as "2 0 R" rely
    // on that. An object put in the middle shifts the numbers of those after it.
    std::string handmade(const std::vector<std::string> &objects, const char *name = "handmade.pdf")
    {
        const std::string path = dir.file(name);
        writeFile(path, samplepdf::fromObjects(objects));
        return path;
    }
    TempDir dir;
};

TEST_F(StandIn, OffersEveryEntryPointButThePageObjects)
{
    const std::vector<std::string> pageObjects = {
        "FPDFPage_CountObjects",      "FPDFPage_GetObject",         "FPDFPageObj_GetType",
        "FPDFPageObj_GetFillColor",   "FPDFPageObj_SetFillColor",   "FPDFPageObj_GetStrokeColor",
        "FPDFPageObj_SetStrokeColor", "FPDFFormObj_CountObjects",   "FPDFFormObj_GetObject"};
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so the symbols
    // checked are those of the copy the binding uses.
    void *library = dlopen(std::getenv("VESK_PDFIUM"), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    for (const pdfengine::EntryPoint &point : pdfengine::entryPoints()) {
        const bool left = std::find(pageObjects.begin(), pageObjects.end(), point.name) != pageObjects.end();
        // Checked in both directions: a missing entry point outside the list fails, and so does a
        // page-object one that is present.
        EXPECT_EQ(dlsym(library, point.name) == nullptr, left) << point.name;
    }
    // Nothing of its own leaves the library.
    EXPECT_EQ(dlsym(library, "_ZN7standin8geometryEP13PdfEnginePage"), nullptr);
    // Gives back only the reference taken by dlopen above; the binding holds its own, so the calls
    // that follow still work.
    dlclose(library);
    EXPECT_TRUE(api().canWrite);
    EXPECT_TRUE(api().hasPageTexts());
    EXPECT_FALSE(api().hasStrongPageText());
}

TEST_F(StandIn, OpenErrorsUseTheEnginesCodes)
{
    const std::string good = sample({{{300, 400}, Qt::red, {}}, {{200, 200}, Qt::blue, {}}});
    writeFile(dir.file("words.pdf"), "just some words\n");
    // The header survives the cut but the end of the file does not, so this one is recognised as a
    // PDF and still cannot be opened.
    writeFile(dir.file("truncated.pdf"), readFile(good).substr(0, 300));
    {
        QPDF qpdf;
        qpdf.processFile(good.c_str());
        const std::string locked = dir.file("locked.pdf");  // the writer keeps the name's pointer
        QPDFWriter writer(qpdf, locked.c_str());
        // The first string is the user password, which the last case opens the file with; the
        // second is the owner's.
        writer.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
    }
    struct Case {
        std::string path;
        const char *password;
        unsigned long error;
    };
    // An error of 0 stands for a file that opens. The locked file appears twice, to show that the
    // password alone makes the difference.
    const Case cases[] = {
        {good, nullptr, 0},
        {dir.file("missing.pdf"), nullptr, PdfErrorFile},
        {dir.file("words.pdf"), nullptr, PdfErrorFormat},
        {dir.file("truncated.pdf"), nullptr, PdfErrorFormat},
        {dir.file("locked.pdf"), nullptr, PdfErrorPassword},
        {dir.file("locked.pdf"), "secret", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Document document(c.path, c.password);
        EXPECT_EQ(document.error, c.error);
        // Handle and code have to agree: a null handle with error 0, or a handle with an error,
        // would mislead a caller that looks at only one of them.
        EXPECT_EQ(document.handle != nullptr, c.error == 0);
        if (document.handle) {
            EXPECT_EQ(api().FPDF_GetPageCount(document.handle), 2);
        }
    }
}

TEST_F(StandIn, PageSizeRotationAndBoxes)
{
    const std::string upright = sample({{{612, 792}, Qt::red, {}}});
    rotatePages(upright, dir.file("turned.pdf"), 90);
    // Media box 200 x 300, crop box moved and cut by it.
    const std::string cropped = handmade({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [10 20 210 320] /Rotate 270 >>",
    });
    // Width and height are those of the page as displayed, after cropping and turning. The
    // rotation counts clockwise quarter turns, so /Rotate 270 is 3.
    struct Case {
        std::string path;
        float width, height;
        int rotation;
        bool hasCropBox;
    };
    // For the last case the crop box is cut to 10..200 by 20..300, which is 190 x 280, and the
    // turn by 270 degrees swaps this to 280 x 190.
    const Case cases[] = {
        {upright, 612, 792, 0, false},
        {dir.file("turned.pdf"), 792, 612, 1, false},
        {cropped, 280, 190, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Document document(c.path);
        Page page(document, 0);
        ASSERT_NE(page.handle, nullptr);
        EXPECT_FLOAT_EQ(page.width(), c.width);
        EXPECT_FLOAT_EQ(page.height(), c.height);
        EXPECT_EQ(api().FPDFPage_GetRotation(page.handle), c.rotation);
        float l = 0, b = 0, r = 0, t = 0;
        // Only the presence of the crop box is checked: a page without one must report failure and
        // not fall back to the media box. The media box call below overwrites the four values.
        EXPECT_EQ(api().FPDFPage_GetCropBox(page.handle, &l, &b, &r, &t) != 0, c.hasCropBox);
        ASSERT_TRUE(api().FPDFPage_GetMediaBox(page.handle, &l, &b, &r, &t));
        // The media box comes back as the file has it, neither cropped nor turned, so the turned
        // page still gives 612 x 792.
        EXPECT_EQ(std::vector<float>({l, b, r, t}),
                  c.hasCropBox ? std::vector<float>({0, 0, 200, 300}) : std::vector<float>({0, 0, 612, 792}));
    }
    Document document(cropped);
    // The document has a single page, so 1 is just past the end. Both indexes must give a null
    // page.
    EXPECT_EQ(Page(document, 1).handle, nullptr);
    EXPECT_EQ(Page(document, -1).handle, nullptr);
}

TEST_F(StandIn, RendersAsPdftoppmDoes)
{
    const std::string reading = dir.file("reading.pdf");
    ASSERT_TRUE(samplepdf::writeReadingPage(QString::fromStdString(reading)));
    rotatePages(reading, dir.file("reading-turned.pdf"), 90);
    struct Case {
        std::string path;
        QSize size;
        bool turned;  // pdftoppm takes the size of the page before turning
    };
    // The heights are cut down to whole pixels: 1620 / 612 * 792 is 2096.5 and becomes 2096, and
    // 954 / 612 * 792 is 1234.6 and becomes 1234. For the turned page, 1620 / 792 * 612 is 1251.8
    // and becomes 1251.
    const Case cases[] = {
        {reading, {1620, 2096}, false},  // 612 x 792 fitted into 1620 x 2160
        {reading, {954, 1234}, false},   // and into 954 x 1696
        {dir.file("reading-turned.pdf"), {1620, 1251}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.size.width()));
        Document document(c.path);
        Page page(document, 0);
        const QImage ours = render(page, c.size, QRect(QPoint(0, 0), c.size));
        // Both sides are given, so that the reference has exactly the size of our picture;
        // compare() rejects pictures that differ by even one pixel in size.
        auto scale = [](QSize size) {
            return std::vector<std::string>{"-scale-to-x", std::to_string(size.width()), "-scale-to-y",
                                            std::to_string(size.height())};
        };
        // For the turned page pdftoppm is asked for 1251 x 1620 and delivers 1620 x 1251. The call
        // to pdftocairo below takes the size as displayed.
        expectCloseToPdftoppm(ours, pdftoppm(c.path, 1, scale(c.turned ? c.size.transposed() : c.size), dir));
        expectSameAsCairo(ours, reference("pdftocairo", c.path, 1, scale(c.size), dir));
        // Not a white page against a white page.
        EXPECT_GT(compare(ours, QImage(c.size, QImage::Format_RGB32), 8).farShare, 0.05);
    }
}

TEST_F(StandIn, MatrixRenderMatchesACropOfALargerPicture)
{
    const std::string reading = dir.file("reading.pdf");
    ASSERT_TRUE(samplepdf::writeReadingPage(QString::fromStdString(reading)));
    Document document(reading);
    Page page(document, 0);
    // Three times the page's size in points, the window starting at (300, 900).
    const FS_MATRIX matrix{3, 0, 0, 3, -300, -900};
    const QImage ours = renderMatrix(page, QSize(800, 600), matrix);
    // 216 dots per inch are three pixels per point, the scale of the matrix, and the crop repeats
    // its offset. A point 100 from the left and 300 from the top lands at 3 * 100 - 300 = 0 and 3
    // * 300 - 900 = 0, the window's corner.
    const std::vector<std::string> crop = {"-r", "216", "-x", "300", "-y", "900", "-W", "800", "-H", "600"};
    expectCloseToPdftoppm(ours, pdftoppm(reading, 1, crop, dir));
    expectSameAsCairo(ours, reference("pdftocairo", reading, 1, crop, dir));
}

TEST_F(StandIn, QuarterTurnRendersThePageTurnedClockwise)
{
    const std::string path = sample({{{400, 300}, QColor(0, 128, 0), {}}});
    Document document(path);
    Page page(document, 0);
    // Serves as the reference for the turned renders: Qt moves pixels without blending them when
    // it turns an image by whole quarters.
    const QImage upright = render(page, QSize(400, 300), QRect(0, 0, 400, 300));
    struct Case {
        int rotate;
        int degrees;
    };
    for (const Case c : {Case{1, 90}, Case{2, 180}, Case{3, 270}}) {
        SCOPED_TRACE(c.rotate);
        // An odd number of quarter turns swaps the sides of the page, and a half turn keeps them.
        const QSize size = c.rotate == 2 ? QSize(400, 300) : QSize(300, 400);
        const QImage turned = render(page, size, QRect(QPoint(0, 0), size), c.rotate);
        expectSameAsCairo(turned, upright.transformed(QTransform().rotate(c.degrees)));
    }
    // Into an area of a larger bitmap: nothing outside it is touched.
    const QImage placed = render(page, QSize(500, 500), QRect(50, 100, 300, 400), 1);
    // The area covers x from 50 to 349 and y from 100 to 499. This pixel and the next lie one step
    // outside its left and top edges, and (200, 300) is its centre.
    EXPECT_EQ(placed.pixel(49, 300), qRgb(255, 255, 255));
    EXPECT_EQ(placed.pixel(200, 99), qRgb(255, 255, 255));
    EXPECT_EQ(placed.pixel(200, 300), qRgb(0, 128, 0));
    EXPECT_EQ(qAlpha(placed.pixel(200, 300)), 255) << "a 32-bit RGB image keeps its 0xff";
}

TEST_F(StandIn, PageTexts)
{
    const std::string path =
        sample({{{300, 400}, Qt::white, {}}, {{300, 400}, Qt::white, QString::fromUtf8("Grüße aus Bern")}});
    Document document(path);
    for (int i : {0, 1}) {
        Page page(document, i);
        FPDF_TEXTPAGE text = api().FPDFText_LoadPage(page.handle);
        // The first page has no text at all and must still give a text page, not null.
        ASSERT_NE(text, nullptr);
        const int count = api().FPDFText_CountChars(text);
        // One unit more than the count, for the terminator. The 0xFFFF filling makes sure that a 0
        // found at the end was written by the engine.
        std::vector<unsigned short> buffer(std::size_t(count) + 1, 0xFFFF);
        const int units = api().FPDFText_GetText(text, 0, count, buffer.data());
        // The result includes the terminator, so it is count + 1, and the string built below
        // leaves that last unit out.
        EXPECT_EQ(units, count + 1);
        EXPECT_EQ(buffer[std::size_t(count)], 0);
        const QString read = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), units - 1);
        EXPECT_EQ(read.trimmed(), i == 0 ? QString() : QString::fromUtf8("Grüße aus Bern"));
        api().FPDFText_ClosePage(text);
    }
}

// The link rectangles lie on a page turned a quarter and cropped, so page
// space and the displayed page differ in every way they can.
class Navigation : public StandIn {
protected:
    void SetUp() override
    {
        // A fatal failure in there ends only that call, and the lines below still run. They write
        // a file without using the engine, and gtest then skips the test body.
        StandIn::SetUp();
        // Objects 3 and 4 are the pages, 5 is the content of the first, 6 to 8 are its links, 9 is
        // the root of the outline and 10 to 12 are its entries. Cropped to 190 x 280 and turned,
        // the first page shows as 280 x 190.
        path = handmade({
            "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Dests << /chapter [4 0 R /Fit] >> >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [10 20 210 320] /Rotate 90"
            " /Contents 5 0 R /Annots [6 0 R 7 0 R 8 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
            samplepdf::stream("1 0 0 rg 10 20 50 30 re f"),
            "<< /Type /Annot /Subtype /Link /Rect [10 20 60 50] /Border [0 0 0] /Dest [4 0 R /XYZ 0 300 0] >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 200 150 250] /Border [0 0 0]"
            " /A << /S /URI /URI (https://example.org/a?b=1) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [20 100 40 120] /Border [0 0 0] /Dest /chapter >>",
            "<< /Type /Outlines /First 10 0 R /Last 11 0 R /Count 3 >>",
            "<< /Title (First) /Parent 9 0 R /Next 11 0 R /First 12 0 R /Last 12 0 R /Count 1"
            " /Dest [3 0 R /Fit] >>",
            "<< /Title (Second) /Parent 9 0 R /Prev 10 0 R /A << /S /GoTo /D [4 0 R /Fit] >> >>",
            "<< /Title <FEFF00DC0062006500720020> /Parent 10 0 R /A << /S /URI /URI (https://example.org) >> >>",
        });
    }
    std::string path;
};

TEST_F(Navigation, LinksInAnnotationOrder)
{
    Document document(path);
    Page page(document, 0);
    struct Expected {
        FS_RECTF rect;
        unsigned long actionType;
        int destPage;
        std::string uri;
    };
    // Rectangles are left, top, right, bottom in page space with y up, so /Rect [10 20 60 50]
    // becomes {10, 50, 60, 20}. The third link only names its target, so its page is found through
    // the catalogue's /Dests. Page -1 means no destination.
    const Expected expected[] = {
        {{10, 50, 60, 20}, PdfActionGoTo, 1, ""},
        {{100, 250, 150, 200}, PdfActionUri, -1, "https://example.org/a?b=1"},
        {{20, 120, 40, 100}, PdfActionGoTo, 1, ""},
    };
    // The cursor of the enumeration: it starts at 0 and the engine moves it on. The call after the
    // loop goes on from it and must find nothing more.
    int position = 0;
    FPDF_LINK link = nullptr;
    for (const Expected &e : expected) {
        SCOPED_TRACE(position);
        ASSERT_TRUE(api().FPDFLink_Enumerate(page.handle, &position, &link));
        FS_RECTF rect{};
        ASSERT_TRUE(api().FPDFLink_GetAnnotRect(link, &rect));
        EXPECT_NEAR(rect.left, e.rect.left, 0.01);
        EXPECT_NEAR(rect.top, e.rect.top, 0.01);
        EXPECT_NEAR(rect.right, e.rect.right, 0.01);
        EXPECT_NEAR(rect.bottom, e.rect.bottom, 0.01);
        FPDF_ACTION action = api().FPDFLink_GetAction(link);
        // The first and third links have a bare /Dest and no /A, and must report a go-to action
        // all the same.
        EXPECT_EQ(api().FPDFAction_GetType(action), e.actionType);
        FPDF_DEST dest = api().FPDFLink_GetDest(document.handle, link);
        EXPECT_EQ(dest ? api().FPDFDest_GetDestPageIndex(document.handle, dest) : -1, e.destPage);
        if (!e.uri.empty()) {
            // Called without a buffer, the engine returns the size needed, including the
            // terminating zero; the second call fills a buffer of that size.
            const unsigned long size = api().FPDFAction_GetURIPath(document.handle, action, nullptr, 0);
            ASSERT_EQ(size, e.uri.size() + 1);
            std::string uri(size, '\0');
            EXPECT_EQ(api().FPDFAction_GetURIPath(document.handle, action, uri.data(), size), size);
            // The string holds the terminator as its last character, so it is compared through
            // c_str(), which stops there.
            EXPECT_EQ(uri.c_str(), e.uri);
        }
    }
    EXPECT_FALSE(api().FPDFLink_Enumerate(page.handle, &position, &link));
}

TEST_F(Navigation, PageToDeviceLandsWhereThePageIsDrawn)
{
    Document document(path);
    Page page(document, 0);
    // The red box fills the first link's rectangle.
    const QSize size(560, 380);  // twice the displayed 280 x 190
    const QImage picture = render(page, size, QRect(QPoint(0, 0), size));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Turned by 90 degrees, the lower left corner of the crop box is displayed at the top left, so
    // (10, 20) lands on (0, 0). At two pixels per point (60, 50) lands on x = (50 - 20) * 2 = 60
    // and y = (60 - 10) * 2 = 100.
    ASSERT_TRUE(api().FPDF_PageToDevice(page.handle, 0, 0, size.width(), size.height(), 0, 10, 20, &x0, &y0));
    ASSERT_TRUE(api().FPDF_PageToDevice(page.handle, 0, 0, size.width(), size.height(), 0, 60, 50, &x1, &y1));
    // The corners are sorted first because a turn can exchange them. A QRect made from two points
    // includes both, so 0 to 60 is 61 wide and 0 to 100 is 101 high.
    EXPECT_EQ(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))),
              QRect(0, 0, 61, 101));
    // One pixel inside the box, one just to the right of it and one just below; the last two keep
    // four pixels away from the computed edge.
    EXPECT_EQ(picture.pixel(30, 50), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(64, 50), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(30, 104), qRgb(255, 255, 255));
    // With an extra quarter turn and an offset.
    ASSERT_TRUE(api().FPDF_PageToDevice(page.handle, 5, 7, 380, 560, 1, 10, 20, &x0, &y0));
    // The corner that was at the top left moves to the top right with one more clockwise turn: the
    // full width of 380 plus the offset of 5, and 7 down.
    EXPECT_EQ(QPoint(x0, y0), QPoint(5 + 380, 7));
}

TEST_F(Navigation, OutlineTree)
{
    Document document(path);
    // Sizes are in bytes of UTF-16 with the terminator included: "First" needs 12 bytes, which
    // makes 6 units, and chopped(1) takes the terminator off again.
    auto title = [](FPDF_BOOKMARK bookmark) {
        const unsigned long bytes = api().FPDFBookmark_GetTitle(bookmark, nullptr, 0);
        std::u16string text(bytes / 2, u'\0');
        api().FPDFBookmark_GetTitle(bookmark, text.data(), bytes);
        return QString::fromStdU16String(text).chopped(1);
    };
    auto page = [&](FPDF_DEST dest) { return dest ? api().FPDFDest_GetDestPageIndex(document.handle, dest) : -1; };
    // A null bookmark stands for the root, so this gives the first entry of the top level.
    FPDF_BOOKMARK first = api().FPDFBookmark_GetFirstChild(document.handle, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(title(first), QStringLiteral("First"));
    EXPECT_EQ(page(api().FPDFBookmark_GetDest(document.handle, first)), 0);

    FPDF_BOOKMARK child = api().FPDFBookmark_GetFirstChild(document.handle, first);
    ASSERT_NE(child, nullptr);
    // The title is stored as UTF-16 behind the mark FEFF. Its trailing space belongs to it and
    // must survive.
    EXPECT_EQ(title(child), QString::fromUtf8("Über "));
    // An entry that opens a web address has no destination, so null is the right answer and the
    // action tells what it does.
    EXPECT_EQ(api().FPDFBookmark_GetDest(document.handle, child), nullptr);
    EXPECT_EQ(api().FPDFAction_GetType(api().FPDFBookmark_GetAction(child)), PdfActionUri);
    EXPECT_EQ(api().FPDFBookmark_GetNextSibling(document.handle, child), nullptr);

    FPDF_BOOKMARK second = api().FPDFBookmark_GetNextSibling(document.handle, first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(title(second), QStringLiteral("Second"));
    // This entry has no /Dest of its own; its page is reached through the action.
    FPDF_ACTION action = api().FPDFBookmark_GetAction(second);
    EXPECT_EQ(api().FPDFAction_GetType(action), PdfActionGoTo);
    EXPECT_EQ(page(api().FPDFAction_GetDest(document.handle, action)), 1);
    EXPECT_EQ(api().FPDFBookmark_GetNextSibling(document.handle, second), nullptr);
    EXPECT_EQ(api().FPDFBookmark_GetFirstChild(document.handle, second), nullptr);

    // A document without an outline gives null at the first step, so a walk over the tree ends at
    // once.
    Document plain(sample({{{100, 100}, Qt::red, {}}}));
    EXPECT_EQ(api().FPDFBookmark_GetFirstChild(plain.handle, nullptr), nullptr);
}

// Collects what the engine writes, refusing after a given number of blocks.
struct Collector : FPDF_FILEWRITE {
    // The base is filled with the version, 1, and the callback. A negative refuseAfter accepts all
    // blocks.
    explicit Collector(int refuseAfter = -1) : FPDF_FILEWRITE{1, &Collector::block}, refuseAfter(refuseAfter) {}
    static int block(FPDF_FILEWRITE *self, const void *data, unsigned long size)
    {
        // The engine hands back the pointer it was given, so the cast is valid only because the
        // object passed to FPDF_SaveAsCopy is a Collector.
        auto *collector = static_cast<Collector *>(self);
        // Tested before the block is counted: with refuseAfter 1 the first block is taken and the
        // second gets 0, which tells the engine that writing failed.
        if (collector->refuseAfter >= 0 && collector->blocks >= collector->refuseAfter)
            return 0;
        ++collector->blocks;
        collector->bytes.append(static_cast<const char *>(data), size);
        return 1;
    }
    int refuseAfter;
    int blocks = 0;
    std::string bytes;
};

TEST_F(StandIn, ImageObjectsAreWrittenIntoACopy)
{
    const std::string path = sample({{{200, 200}, Qt::blue, {}}, {{200, 200}, Qt::green, {}}});
    const std::string original = readFile(path);
    Collector copy;
    {
        Document document(path);
        Page page(document, 0);
        // Red on the left half, transparent on the right.
        QImage notes(100, 100, QImage::Format_ARGB32);
        notes.fill(Qt::transparent);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 50; ++x)
                notes.setPixel(x, y, qRgba(255, 0, 0, 255));
        FPDF_BITMAP bitmap =
            api().FPDFBitmap_CreateEx(100, 100, PdfBitmapBGRA, notes.bits(), int(notes.bytesPerLine()));
        FPDF_PAGEOBJECT image = api().FPDFPageObj_NewImageObj(document.handle);
        ASSERT_NE(image, nullptr);
        FPDF_PAGE pages[] = {page.handle};
        ASSERT_TRUE(api().FPDFImageObj_SetBitmap(pages, 1, image, bitmap));
        api().FPDFBitmap_Destroy(bitmap);
        notes.fill(Qt::black);  // the engine kept its own copy of the pixels
        // The unit square onto the page's upper left quarter (PDF space, y up).
        ASSERT_TRUE(api().FPDFImageObj_SetMatrix(image, 100, 0, 0, 100, 0, 100));
        // From here on the page owns the image object, so the test does not destroy it.
        api().FPDFPage_InsertObject(page.handle, image);
        // Puts the inserted object into the page's content. Without this step the copy lacks it,
        // as the next test shows.
        ASSERT_TRUE(api().FPDFPage_GenerateContent(page.handle));
        ASSERT_TRUE(api().FPDF_SaveAsCopy(document.handle, &copy, PdfSaveNoIncremental));
        // Takes one block and refuses the next; the save has to report that instead of claiming
        // success.
        Collector refusing(1);
        EXPECT_FALSE(api().FPDF_SaveAsCopy(document.handle, &refusing, PdfSaveNoIncremental));
    }
    EXPECT_EQ(readFile(path), original) << "the original stays as it was";
    const std::string written = dir.file("copy.pdf");
    writeFile(written, copy.bytes);
    {
        Document reopened(written);
        ASSERT_NE(reopened.handle, nullptr);
        EXPECT_EQ(api().FPDF_GetPageCount(reopened.handle), 2);
    }
    // At 72 dots per inch a pixel is a point, so the 200 x 200 page gives positions in points from
    // the top left. The notes cover 0 to 99 both ways, opaque up to x = 49.
    const QImage first = pdftoppm(written, 1, {"-r", "72"}, dir);
    EXPECT_EQ(first.pixel(20, 50), qRgb(255, 0, 0)) << "the opaque half of the notes";
    EXPECT_EQ(first.pixel(80, 50), qRgb(0, 0, 255)) << "the page shows through the transparent half";
    EXPECT_EQ(first.pixel(150, 100), qRgb(0, 0, 255)) << "the page's own content outside the notes";
    const QImage second = pdftoppm(written, 2, {"-r", "72"}, dir);
    // On the first page this spot lies in the red half of the notes, so white here shows that they
    // went to that page only.
    EXPECT_EQ(second.pixel(10, 50), qRgb(255, 255, 255));
    EXPECT_EQ(second.pixel(100, 100), qRgb(0, 255, 0));
}

TEST_F(StandIn, ObjectsNotGeneratedStayOutOfTheCopy)
{
    const std::string path = sample({{{200, 200}, Qt::blue, {}}});
    Collector copy;
    {
        Document document(path);
        Page page(document, 0);
        QImage notes(10, 10, QImage::Format_ARGB32);
        notes.fill(Qt::red);
        FPDF_BITMAP bitmap =
            api().FPDFBitmap_CreateEx(10, 10, PdfBitmapBGRA, notes.bits(), int(notes.bytesPerLine()));
        FPDF_PAGEOBJECT image = api().FPDFPageObj_NewImageObj(document.handle);
        FPDF_PAGE pages[] = {page.handle};
        ASSERT_TRUE(api().FPDFImageObj_SetBitmap(pages, 1, image, bitmap));
        api().FPDFBitmap_Destroy(bitmap);
        // Stretches the red image over the whole page. Had it reached the copy, the centre checked
        // below would be red and not blue.
        ASSERT_TRUE(api().FPDFImageObj_SetMatrix(image, 200, 0, 0, 200, 0, 0));
        api().FPDFPage_InsertObject(page.handle, image);
        // Saved without FPDFPage_GenerateContent, the step this test leaves out.
        ASSERT_TRUE(api().FPDF_SaveAsCopy(document.handle, &copy, PdfSaveNoIncremental));
    }
    writeFile(dir.file("copy.pdf"), copy.bytes);
    EXPECT_EQ(pdftoppm(dir.file("copy.pdf"), 1, {"-r", "72"}, dir).pixel(100, 100), qRgb(0, 0, 255));
}

}  // namespace
