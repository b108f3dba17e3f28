/*
 * Checks the print decisions with fixed inputs, touching no file and no printer. Most tests hold a
 * table of cases and loop over it, printing the case's label when a check fails. The checks are
 * EXPECT ones, so one bad row doesn't hide those after it. Pixel sizes are tested through the
 * media parser, so those rows cover the step from keyword to pixels as well.
 */
#include "shell/tools/printer_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using printplan::Route;

TEST(PrintPlan, PagesAreClampedToTheDocument)
{
    // The partial flag compares the clamped range with the whole document: 0 to 99 of 10 pages is
    // not partial, while "to" 1 alone is, since 1 is not the last page. A start of 12 lands on
    // page 10. QML numbers arrive as doubles and must still convert.
    struct Case {
        const char *what;
        QVariantMap opts;
        int pageCount;
        int from, to;
        bool partial;
    } cases[] = {
        {"nothing asked", {}, 10, 1, 10, false},
        {"from 0 to 99", {{"from", 0}, {"to", 99}}, 10, 1, 10, false},
        {"to before from", {{"from", 6}, {"to", 4}}, 10, 6, 6, true},
        {"a middle range", {{"from", 3}, {"to", 7}}, 10, 3, 7, true},
        {"from past the end", {{"from", 12}}, 10, 10, 10, true},
        {"only the first page", {{"to", 1}}, 10, 1, 1, true},
        {"a one-page document", {{"from", 1}, {"to", 1}}, 1, 1, 1, false},
        {"numbers from QML", {{"from", 2.0}, {"to", 3.0}}, 5, 2, 3, true},
    };
    for (const Case &c : cases) {
        const printplan::PageRange range = printplan::clampPages(c.opts, c.pageCount);
        EXPECT_EQ(range.from, c.from) << c.what;
        EXPECT_EQ(range.to, c.to) << c.what;
        EXPECT_EQ(range.partial, c.partial) << c.what;
    }
}

TEST(PrintPlan, RouteFollowsTheFormatsTheprinterTakes)
{
    const QString pdf = QStringLiteral("application/pdf"), pwg = QStringLiteral("image/pwg-raster"),
                  jpeg = QStringLiteral("image/jpeg");
    // Some rows list JPEG ahead of the other formats, to show that the route's own order decides
    // and not the printer's. A partial job on a PDF printer without page ranges falls through to
    // raster, then JPEG, then NoRange.
    struct Case {
        const char *what;
        QStringList formats;
        bool pageRanges, partial;
        Route route;
    } cases[] = {
        {"pdf, whole document", {pdf}, false, false, Route::Pdf},
        {"pdf with ranges, part", {pdf}, true, true, Route::PdfRange},
        {"pdf and raster without ranges, part", {pdf, pwg}, false, true, Route::PwgRaster},
        {"pdf and jpeg without ranges, part", {jpeg, pdf}, false, true, Route::Jpeg},
        {"pdf only without ranges, part", {pdf}, false, true, Route::NoRange},
        {"raster and jpeg", {jpeg, pwg}, false, false, Route::PwgRaster},
        {"jpeg only", {jpeg}, true, false, Route::Jpeg},
        {"no formats", {}, false, false, Route::NoFormat},
        {"names compare exactly", {QStringLiteral("Application/PDF"), QStringLiteral("image/urf")}, true, false,
         Route::NoFormat},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printplan::chooseRoute(c.formats, c.pageRanges, c.partial), c.route) << c.what;
}

TEST(PrintPlan, MediaNamesTheirPaperSize)
{
    // The first four rows name a paper; the others must fall back to 8.5 x 11. They cover no size
    // at all, an unknown unit, numbers that don't parse, a zero width and text after the unit.
    struct Case {
        const char *media;
        double w, h;  // inches
    } cases[] = {
        {"iso_a4_210x297mm", 210 / 25.4, 297 / 25.4},
        {"na_letter_8.5x11in", 8.5, 11},
        {"na_legal_8.5x14in", 8.5, 14},
        {"iso_a5_148x210mm", 148 / 25.4, 210 / 25.4},
        {"", 8.5, 11},
        {"letter", 8.5, 11},
        {"custom_4x6ft", 8.5, 11},
        {"bad_1.2.3x5in", 8.5, 11},
        {"zero_0x11in", 8.5, 11},
        {"dots_.x.mm", 8.5, 11},
        {"iso_a4_210x297mm_extra", 8.5, 11},
    };
    for (const Case &c : cases) {
        const QSizeF size = printplan::mediaSizeInches(QString::fromLatin1(c.media));
        // The code multiplies by a rounded constant where the table divides by 25.4, so the last
        // bits may differ.
        EXPECT_NEAR(size.width(), c.w, 1e-9) << c.media;
        EXPECT_NEAR(size.height(), c.h, 1e-9) << c.media;
    }
}

TEST(PrintPlan, ResolutionPrefers300ThenTheNearestBelow)
{
    // "several above" is unsorted on purpose: the smallest value over 300 must win wherever it
    // stands. The JPEG row lists 600 and still expects 200, as that route ignores the printer's
    // raster resolutions.
    struct Case {
        const char *what;
        Route route;
        QVariantList resolutions;
        int dpi;
    } cases[] = {
        {"only 600", Route::PwgRaster, {600}, 600},
        {"150 and 600", Route::PwgRaster, {150, 600}, 150},
        {"200, 250, 600", Route::PwgRaster, {200, 250, 600}, 250},
        {"300 and 600", Route::PwgRaster, {600, 300}, 300},
        {"none listed", Route::PwgRaster, {}, 300},
        {"several above", Route::PwgRaster, {1200, 600, 720}, 600},
        {"jpeg pages", Route::Jpeg, {600}, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printplan::chooseResolution(c.route, c.resolutions), c.dpi) << c.what;
}

TEST(PrintPlan, ColourOnlyWhereThePagesCanCarryIt)
{
    const QStringList srgb = {QStringLiteral("sgray_8"), QStringLiteral("srgb_8")};
    // adobe-rgb_8 is a colour type too, but only srgb_8 counts, so this list must give grey.
    const QStringList grey = {QStringLiteral("sgray_8"), QStringLiteral("adobe-rgb_8")};
    struct Case {
        const char *what;
        Route route;
        bool asked;
        QStringList types;
        bool colour;
    } cases[] = {
        {"raster with srgb", Route::PwgRaster, true, srgb, true},
        {"raster without srgb", Route::PwgRaster, true, grey, false},
        {"raster, grey asked", Route::PwgRaster, false, srgb, false},
        {"jpeg keeps the wish", Route::Jpeg, true, {}, true},
        {"jpeg, grey asked", Route::Jpeg, false, srgb, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printplan::chooseColour(c.route, c.asked, c.types), c.colour) << c.what;
}

TEST(PrintPlan, PixelSizesAndTheirLimit)
{
    // The rows sit on both sides of each limit. At 300 dpi, 109.2 in is 32760 pixels and fits
    // under 32767, while 109.3 in is 32790 and doesn't. 30 x 40 in passes on its sides but fails
    // on 108 million pixels, and 0.001 in rounds to 0, which is refused.
    struct Case {
        const char *media;
        int dpi;
        QSize pixels;
        bool fits;
    } cases[] = {
        {"iso_a4_210x297mm", 300, {2480, 3508}, true},
        {"iso_a4_210x297mm", 600, {4961, 7016}, true},
        {"na_letter_8.5x11in", 200, {1700, 2200}, true},
        {"roll_100x200in", 300, {30000, 60000}, false},
        {"wide_109.2x1in", 300, {32760, 300}, true},
        {"wide_109.3x1in", 300, {32790, 300}, false},
        {"big_30x40in", 300, {9000, 12000}, false},
        {"tiny_0.001x0.001in", 300, {0, 0}, false},
    };
    for (const Case &c : cases) {
        const QSize pixels = printplan::pixelSize(printplan::mediaSizeInches(QString::fromLatin1(c.media)), c.dpi);
        EXPECT_EQ(pixels, c.pixels) << c.media << " at " << c.dpi;
        EXPECT_EQ(printplan::fitsInMemory(pixels), c.fits) << c.media << " at " << c.dpi;
    }
}

TEST(PrintPlan, RequestHasExactlyTheNineKeys)
{
    // "path", "user" and "info" are there to be left out: the file comes from its own argument,
    // and the rest is not for the printing program.
    const QVariantMap opts = {
        {"uri", "ipp://10.0.0.5:631/ipp/print"}, {"copies", 2}, {"sides", "two-sided-long-edge"},
        {"color", true}, {"media", "iso_a4_210x297mm"}, {"name", "Notes <1> & more"},
        {"path", "/ignored.pdf"}, {"user", "someone"}, {"info", QVariantMap{{"formats", QStringList{"x"}}}},
    };
    // The comparison is byte for byte. QJsonObject keeps its keys sorted, so the order is
    // alphabetical and not that of the inserts, and no line end follows.
    EXPECT_EQ(printplan::requestBytes(opts, QStringLiteral("/data/print/job/doc.pwg"), QStringLiteral("image/pwg-raster"),
                                      QStringLiteral("3-7")),
              QByteArray(R"({"color":true,"copies":2,"file":"/data/print/job/doc.pwg","format":"image/pwg-raster",)"
                         R"("media":"iso_a4_210x297mm","name":"Notes <1> & more","pages":"3-7",)"
                         R"("sides":"two-sided-long-edge","uri":"ipp://10.0.0.5:631/ipp/print"})"));
    // An empty request still yields all nine keys, with one copy, no colour and empty strings, so
    // the reader finds each of them.
    EXPECT_EQ(printplan::requestBytes({}, QStringLiteral("/a.pdf"), QStringLiteral("application/pdf"), {}),
              QByteArray(R"({"color":false,"copies":1,"file":"/a.pdf","format":"application/pdf","media":"",)"
                         R"("name":"","pages":"","sides":"","uri":""})"));
}

}  // namespace
