// The PDF item against the scriptable fake engine, whose call log shows what
// was rendered, how and when, and whose pages paint a colour of their own so
// the canvas shows which page it got.
#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/ink/ink_canvas.h"
#include "shell/documents/pdf_document.h"
#include "shell/documents/testing/ink_clock.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_strong_text.h"
#include "shell/documents/testing/fake_engine.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// One fake serves all tests, created at the first call. Its log and counters are therefore shared,
// and a test must clear the log or compare with an earlier count before it relies on them.
const FakeEngine &engine()
{
    static const FakeEngine fake(std::getenv("VESK_PDFIUM"));
    return fake;
}

// The colour page i paints, distinct for every page of a test document.
QColor pageColour(int i) { return QColor(20 + 10 * i, 200 - 10 * i, 100); }

QJsonObject page(double width, double height, int i = 0)
{
    // The index changes only the colour. Up to i = 20 the components stay within 0 to 255: there
    // red is 220 and green 0.
    const QColor colour = pageColour(i);
    return QJsonObject{{"width", width},
                       {"height", height},
                       {"colour", QJsonArray{colour.red(), colour.green(), colour.blue()}}};
}

// n pages of 600 x 800 points.
QJsonArray pages(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(page(600, 800, i));
    return list;
}

// Tests write a JSON description that the fake takes for a PDF, drive the item and then read the
// engine calls. Reading the log empties it, so each expectation covers just the calls since the
// previous read, and the order of the checks matters.
class PdfDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asserted before any test body, as nothing below means anything without the engine. The
        // 300 x 400 canvas takes the usual 600 x 800 page at exactly half size, without margins.
        ASSERT_TRUE(pdfiumApi().ok);
        ASSERT_TRUE(engine().loaded());
        engine().clearLog();
        canvas.setSize(QSizeF(300, 400));
    }
    // Runs while `item` still exists, so pages must have been closed by the calls that loaded
    // them, not by the item's destructor.
    void TearDown() override { EXPECT_EQ(engine().openPages(), 0) << "every loaded page is closed again"; }

    // The same name gives the same path and overwrites the file. A test that switches documents
    // passes another name, because setSource() ignores a path it already has.
    QString write(const QJsonObject &document, const char *name = "doc.pdf")
    {
        const std::string path = dir.file(name);
        writeFile(path, QJsonDocument(document).toJson().toStdString());
        return QString::fromStdString(path);
    }
    // Always writes doc.pdf, so a test that calls this repeatedly has to set an empty source in
    // between. The log is cleared afterwards to leave the loading calls out of what the test
    // compares.
    void open(const QJsonObject &document)
    {
        item.setSource(write(document));
        ASSERT_EQ(item.error(), QString());
        engine().clearLog();
    }
    // Returns the calls so far and empties the log. Tests also call it just to discard what their
    // preparation logged.
    std::string log() const
    {
        const std::string text = engine().log();
        engine().clearLog();
        return text;
    }
    // Which page renders the log holds, in order ("RenderPageBitmap 4 ..." → 4).
    std::vector<int> renderedPages() const
    {
        std::vector<int> found;
        // The space at the end of the tag keeps RenderPageBitmapWithMatrix lines out, so zoomed
        // renders are not counted here. As this goes through log(), it empties the log as well.
        for (const std::string &line : taggedLines(log(), "RenderPageBitmap "))
            found.push_back(std::stoi(line));
        return found;
    }
    QTimer *prefetchTimer() { return item.findChild<QTimer *>(QStringLiteral("prefetchTimer")); }
    // Runs the prefetch timer's handler now, as if it had fired.
    bool firePrefetch()
    {
        QTimer *timer = prefetchTimer();
        if (!timer || !timer->isActive())
            return false;
        // Stopping first copies what a single-shot timer does when it fires, so an active timer
        // afterwards was started by the handler itself.
        timer->stop();
        // A direct connection runs the handler before this returns, so its engine calls are in the
        // log right away.
        return QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }
    QImage shown()
    {
        const QString path = QString::fromStdString(dir.file("shown.png"));
        EXPECT_TRUE(canvas.save(path));
        return QImage(path);
    }

    // Declared before the item so that it is destroyed after it: the folder outlasts the open
    // document.
    TempDir dir;
    PdfDocument item;
    InkCanvas canvas;
};

TEST_F(PdfDocumentTest, LoadingSetsErrorAndPageCount)
{
    struct Case {
        const char *name;
        QJsonObject document;  // empty: the file holds "not json"
        bool exists;
        int pageCount;
        QString error;
    };
    // The "error" entry is the code the fake reports: 4 and 3 have messages of their own, and 1
    // falls back to the general one. A document without pages is no error; it only has a count of
    // 0.
    const Case cases[] = {
        {"opens", QJsonObject{{"pages", pages(3)}}, true, 3, {}},
        {"no pages", QJsonObject{{"pages", QJsonArray{}}}, true, 0, {}},
        {"password", QJsonObject{{"error", 4}}, true, 0, "This PDF is protected with a password."},
        {"damaged", QJsonObject{{"error", 3}}, true, 0, "This file isn't a PDF, or it's damaged."},
        {"not a PDF at all", QJsonObject{}, true, 0, "This file isn't a PDF, or it's damaged."},
        {"unknown failure", QJsonObject{{"error", 1}}, true, 0, "This PDF couldn't be opened."},
        {"missing file", QJsonObject{}, false, 0, "This PDF couldn't be opened."},
    };
    // One item goes through all the cases, so each load must also replace the count and error the
    // case before left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(std::string(c.name) + ".pdf"));
        if (c.exists)
            writeFile(path.toStdString(), c.document.isEmpty() ? std::string("not json")
                                                               : QJsonDocument(c.document).toJson().toStdString());
        QSignalSpy loaded(&item, &PdfDocument::loaded);
        item.setSource(path);
        EXPECT_EQ(loaded.count(), 1);
        EXPECT_EQ(item.source(), path);
        EXPECT_EQ(item.pageCount(), c.pageCount);
        EXPECT_EQ(item.error(), c.error);
        // Searched for rather than compared whole, since closing the previous case's document may
        // be logged too. A failed load must have reached the engine as well, so its error comes
        // from there.
        EXPECT_NE(log().find("LoadDocument " + path.toStdString() + " (no password)\n"), std::string::npos);
    }
}

TEST_F(PdfDocumentTest, SameSourceChangesNothingAndEmptyCloses)
{
    const QString path = write(QJsonObject{{"pages", pages(2)}});
    QSignalSpy loaded(&item, &PdfDocument::loaded);
    item.setSource(path);
    item.setSource(path);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(taggedLines(log(), "LoadDocument").size(), 1u);

    // An empty source counts as a change: it emits loaded() once more and closes the document, but
    // tries no load and sets no error.
    item.setSource(QString());
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(log(), "CloseDocument\n");
    EXPECT_EQ(item.pageCount(), 0);
    EXPECT_EQ(item.error(), QString());
    EXPECT_FALSE(item.show(&canvas, 0));
}

TEST_F(PdfDocumentTest, ErrorClearedByTheNextGoodSource)
{
    item.setSource(write(QJsonObject{{"error", 4}}, "locked.pdf"));
    ASSERT_FALSE(item.error().isEmpty());
    item.setSource(write(QJsonObject{{"pages", pages(1)}}));
    EXPECT_EQ(item.error(), QString());
    EXPECT_EQ(item.pageCount(), 1);
}

TEST_F(PdfDocumentTest, DestructionClosesTheDocument)
{
    {
        PdfDocument other;
        other.setSource(write(QJsonObject{{"pages", pages(1)}}));
        // Removes the load from the log, so the one call left comes from the destructor at the end
        // of this block. The fixture's own item has no document and adds nothing.
        engine().clearLog();
    }
    EXPECT_EQ(log(), "CloseDocument\n");
}

TEST_F(PdfDocumentTest, ShowFitsThePageIntoTheCanvas)
{
    struct Case {
        QSizeF canvas;
        double pageWidth, pageHeight;
        int width, height;  // of the render
    };
    // The scale is the smaller of the two canvas to page ratios. For 612 x 792 on 954 x 1696 it is
    // 954 / 612 = 1.559, not 2.141, and the height of 1234.59 is cut to 1234, not rounded. In the
    // last case the scale is 0.01, so the width would come to 0 and is raised to 1.
    const Case cases[] = {
        {{300, 400}, 600, 600, 300, 300},
        {{954, 1696}, 612, 792, 954, 1234},
        {{300, 400}, 800, 600, 300, 225},
        {{300.4, 399.6}, 600, 800, 300, 400},  // the canvas size is rounded
        {{10, 10}, 1, 1000, 1, 10},            // never narrower than a pixel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pageWidth << "x" << c.pageHeight << " on " << c.canvas.width());
        // open() reuses one path, which the item would ignore if it were still its source.
        item.setSource(QString());
        open(QJsonObject{{"pages", QJsonArray{page(c.pageWidth, c.pageHeight)}}});
        canvas.setSize(c.canvas);
        ASSERT_TRUE(item.show(&canvas, 0));
        const std::string w = std::to_string(c.width), h = std::to_string(c.height);
        // Compares the complete call sequence. The bitmap lies in the caller's memory with four
        // bytes a pixel, so a 300 pixel row takes 1200. It is filled with white before the page is
        // drawn onto it, and bitmap and page are both released afterwards.
        EXPECT_EQ(log(), "LoadPage 0\n"
                         "BitmapCreateEx " + w + " " + h + " 3 " + std::to_string(4 * c.width) + " caller-memory\n"
                         "BitmapFillRect 0 0 " + w + " " + h + " ffffffff\n"
                         "RenderPageBitmap 0 0 0 " + w + " " + h + " 0 1\n"
                         "BitmapDestroy\n"
                         "ClosePage 0\n");
    }
}

TEST_F(PdfDocumentTest, ShownPageSitsCentredAtTheTop)
{
    open(QJsonObject{{"pages", QJsonArray{page(600, 600, 3)}}});
    canvas.setSize(QSizeF(300, 400));
    ASSERT_TRUE(item.show(&canvas, 0));
    // 600 x 600 on 300 x 400 is fitted to 300 x 300, so row 299 is the page's last and row 300 is
    // canvas.
    const QImage picture = shown();
    EXPECT_EQ(picture.pixelColor(150, 10), pageColour(3));
    EXPECT_EQ(picture.pixelColor(150, 299), pageColour(3));
    EXPECT_EQ(picture.pixelColor(150, 300), QColor(Qt::white));
}

TEST_F(PdfDocumentTest, PagesThatCannotBeShown)
{
    QJsonObject unloadable = page(600, 800);
    unloadable["unloadable"] = true;
    open(QJsonObject{{"pages", QJsonArray{page(0, 800), page(600, 0), unloadable, page(600, 800)}}});
    // An existing page may be loaded to find out that it has no area, so only renders are ruled
    // out here. Indexes outside the document, below, must not reach the engine at all.
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(item.show(&canvas, i));
        EXPECT_EQ(renderedPages(), std::vector<int>{});
    }
    for (int outside : {-1, 4}) {
        EXPECT_FALSE(item.show(&canvas, outside));
        EXPECT_EQ(log(), "");
    }
    // Page 3 is the good one, so this refusal and the one for the empty canvas are due to the
    // canvas alone.
    EXPECT_FALSE(item.show(nullptr, 3));
    // A canvas without size renders nothing.
    canvas.setSize(QSizeF(0, 400));
    EXPECT_FALSE(item.show(&canvas, 3));
    EXPECT_EQ(log(), "");
}

TEST_F(PdfDocumentTest, CanvasTooLargeForMemoryRendersNothing)
{
    // A very wide page fitted at ten pixels a point: an image no allocation
    // can hold, so the engine is never handed memory that is not there.
    open(QJsonObject{{"pages", QJsonArray{page(1e7, 1)}}});
    canvas.setSize(QSizeF(1e8, 10));
    EXPECT_FALSE(item.show(&canvas, 0));
    EXPECT_FALSE(item.showZoomed(&canvas, 0, 2, 0, 0));
    // Each attempt loads and closes the page, but no BitmapCreateEx follows: at 1e8 x 10 pixels
    // and four bytes each, the image would need 4e9 bytes. The zoomed view is as large as the
    // canvas and fails likewise.
    EXPECT_EQ(log(), "LoadPage 0\nClosePage 0\nLoadPage 0\nClosePage 0\n");
}

TEST_F(PdfDocumentTest, TurningForwardTakesThePrefetchedPage)
{
    open(QJsonObject{{"pages", pages(10)}});
    ASSERT_TRUE(item.show(&canvas, 3));
    ASSERT_TRUE(item.show(&canvas, 4));
    EXPECT_EQ(renderedPages(), (std::vector<int>{3, 4}));
    ASSERT_NE(prefetchTimer(), nullptr);
    // Showing a page starts the timer for the page after it, which is 5 here. The pause of 3 s
    // keeps that render out of the turn itself.
    EXPECT_TRUE(prefetchTimer()->isActive());
    EXPECT_TRUE(prefetchTimer()->isSingleShot());
    EXPECT_EQ(prefetchTimer()->interval(), 3000);

    ASSERT_TRUE(firePrefetch());
    EXPECT_EQ(renderedPages(), std::vector<int>{5});
    ASSERT_TRUE(item.show(&canvas, 5));
    EXPECT_EQ(renderedPages(), std::vector<int>{}) << "page 5 came from the cache";
    EXPECT_EQ(shown().pixelColor(150, 10), pageColour(5));

    // Pages 4 and 5 stay; page 3 was dropped by showing 5.
    ASSERT_TRUE(item.show(&canvas, 4));
    // Page 4 was shown just before 5, so turning back by one costs no render either.
    EXPECT_EQ(renderedPages(), std::vector<int>{});
    EXPECT_EQ(shown().pixelColor(150, 10), pageColour(4));
    ASSERT_TRUE(item.show(&canvas, 3));
    EXPECT_EQ(renderedPages(), std::vector<int>{3});
}

TEST_F(PdfDocumentTest, PrefetchSkipsPagesItNeedNotRender)
{
    open(QJsonObject{{"pages", pages(3)}});
    // The next page is cached already.
    ASSERT_TRUE(item.show(&canvas, 1));
    ASSERT_TRUE(item.show(&canvas, 0));
    log();
    // The handler does run, as the true result shows, but finds page 1 cached from the first show
    // and renders nothing.
    ASSERT_TRUE(firePrefetch());
    EXPECT_EQ(renderedPages(), std::vector<int>{});
    // No page after the last.
    ASSERT_TRUE(item.show(&canvas, 2));
    log();
    ASSERT_TRUE(firePrefetch());
    // Stricter than the check above: after the last page the engine isn't even asked to load one.
    EXPECT_EQ(log(), "");
}

TEST_F(PdfDocumentTest, PendingPrefetchRendersIntoTheNextDocument)
{
    open(QJsonObject{{"pages", pages(3)}});
    ASSERT_TRUE(item.show(&canvas, 0));
    item.setSource(write(QJsonObject{{"pages", pages(4)}}, "other.pdf"));
    log();
    // Changing the source leaves the timer running. The handler takes the page after the last one
    // shown, 0 + 1, from the document that is open when it fires.
    ASSERT_TRUE(firePrefetch());
    EXPECT_EQ(renderedPages(), std::vector<int>{1});
}

TEST_F(PdfDocumentTest, ResizedCanvasRendersAfresh)
{
    open(QJsonObject{{"pages", pages(10)}});
    ASSERT_TRUE(item.show(&canvas, 4));
    ASSERT_TRUE(item.show(&canvas, 5));
    log();
    // Pages 4 and 5 are both cached at 300 x 400 by now. The cache holds pages of one size only,
    // so showing 4 at the new size drops 5 too.
    canvas.setSize(QSizeF(600, 800));
    ASSERT_TRUE(item.show(&canvas, 4));
    EXPECT_NE(log().find("RenderPageBitmap 4 0 0 600 800 0 1\n"), std::string::npos);
    ASSERT_TRUE(item.show(&canvas, 5));
    EXPECT_EQ(renderedPages(), std::vector<int>{5}) << "the cache of the old size was emptied";
}

TEST_F(PdfDocumentTest, PrefetchWaitsWhileInkIsRecent)
{
    InkClock bridge;
    // Creating the clock makes it the global bridge, through which its `sinceInk`, in
    // milliseconds, decides whether a prefetch may run.
    ASSERT_EQ(ClientBridge::instance, &bridge);
    open(QJsonObject{{"pages", pages(3)}});
    ASSERT_TRUE(item.show(&canvas, 0));
    log();
    // Pen down, then 1.5 s and just under 3 s after pen up: each check re-arms.
    for (qint64 since : {0, 1500, 2999}) {
        SCOPED_TRACE(since);
        bridge.sinceInk = since;
        ASSERT_TRUE(firePrefetch());
        EXPECT_EQ(log(), "");
        EXPECT_TRUE(prefetchTimer()->isActive());
        EXPECT_EQ(prefetchTimer()->interval(), 1500);
    }
    bridge.sinceInk = 3000;
    ASSERT_TRUE(firePrefetch());
    EXPECT_EQ(renderedPages(), std::vector<int>{1});
    EXPECT_FALSE(prefetchTimer()->isActive());
}

TEST_F(PdfDocumentTest, ZoomKey)
{
    // The key has the page, the view size, the zoom to three decimals and the offsets to one.
    // Views that agree after this rounding share a cache entry, as 7.26 and 7.3 would, while -0.04
    // keeps its sign as "-0.0" and so differs from "0.0".
    EXPECT_EQ(PdfDocument::zoomKey(3, QSize(954, 1696), 2, 10, 20), QStringLiteral("3|954x1696|2.000|10.0|20.0"));
    EXPECT_EQ(PdfDocument::zoomKey(0, QSize(1, 2), 1.23456, -0.04, 7.26),
              QStringLiteral("0|1x2|1.235|-0.0|7.3"));
}

TEST_F(PdfDocumentTest, ZoomedViewUsesTheMatrixRender)
{
    open(QJsonObject{{"pages", QJsonArray{page(600, 800, 2)}}});
    canvas.setSize(QSizeF(400, 400));
    ASSERT_TRUE(item.canZoom());
    // Fitted: scale 0.5, 300 pixels wide, so 50 pixels of left margin.
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 2, 10, 20));
    // The matrix scale is 0.5 x 2 = 1. The page's left edge goes to (50 - 10) x 2 = 80 and its top
    // to (0 - 20) x 2 = -40. Unlike a fitted page, the bitmap is as large as the canvas, which is
    // also the clip.
    EXPECT_EQ(log(), "LoadPage 0\n"
                     "BitmapCreateEx 400 400 3 1600 caller-memory\n"
                     "BitmapFillRect 0 0 400 400 ffffffff\n"
                     "RenderPageBitmapWithMatrix 0 1 0 0 1 80 -40 0 0 400 400 1\n"
                     "BitmapDestroy\n"
                     "ClosePage 0\n");
    const QImage picture = shown();
    EXPECT_EQ(picture.pixelColor(79, 200), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(80, 0), pageColour(2));

    EXPECT_FALSE(item.showZoomed(nullptr, 0, 2, 0, 0));
    EXPECT_FALSE(item.showZoomed(&canvas, 1, 2, 0, 0));
    // A width of 0.4 rounds to 0. Like the missing canvas and the page outside the document, it is
    // refused before any engine call.
    canvas.setSize(QSizeF(0.4, 400));
    EXPECT_FALSE(item.showZoomed(&canvas, 0, 2, 0, 0));
    EXPECT_EQ(log(), "");
}

TEST_F(PdfDocumentTest, ZoomedViewThatFailsLeavesTheCanvas)
{
    QJsonObject unloadable = page(600, 800);
    unloadable["unloadable"] = true;
    open(QJsonObject{{"pages", QJsonArray{page(600, 800, 1), unloadable}}});
    ASSERT_TRUE(item.show(&canvas, 0));
    EXPECT_FALSE(item.showZoomed(&canvas, 1, 2, 0, 0));
    // The view is rendered before the canvas is touched, so after a failure the page shown earlier
    // is still there.
    EXPECT_EQ(shown().pixelColor(150, 10), pageColour(1));
}

TEST_F(PdfDocumentTest, ZoomCacheHoldsThreeViews)
{
    open(QJsonObject{{"pages", pages(2)}});
    const double offsets[] = {0, 10, 20, 30};
    // All four views are of page 0, so only the limit of three can push one out, not the rule
    // about neighbouring pages.
    for (double ox : offsets)
        item.prefetchZoomed(0, 300, 400, 2, ox, 0);
    EXPECT_EQ(taggedLines(log(), "RenderPageBitmapWithMatrix").size(), 4u);
    // The same key again costs nothing.
    item.prefetchZoomed(0, 300.2, 399.8, 2, 30, 0);
    EXPECT_EQ(log(), "");
    // Shown one by one, three come from the cache and one is rendered again.
    for (double ox : offsets)
        ASSERT_TRUE(item.showZoomed(&canvas, 0, 2, ox, 0));
    EXPECT_EQ(taggedLines(log(), "RenderPageBitmapWithMatrix").size(), 1u);
    // Shown views are not kept.
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 2, 30, 0));
    EXPECT_EQ(taggedLines(log(), "RenderPageBitmapWithMatrix").size(), 1u);
}

TEST_F(PdfDocumentTest, ZoomCacheKeepsNeighboursOfTheShownPage)
{
    struct Case {
        std::vector<int> prefetched;
        int then;  // shown after page 7
        bool cached;
    };
    // Showing page 7 keeps the views of pages 6, 7 and 8 and drops those further away, such as 5
    // and 9. Each case prefetches exactly three views, so none is lost to the size limit instead.
    const Case cases[] = {
        {{5, 6, 8}, 6, true}, {{5, 6, 8}, 8, true}, {{5, 6, 8}, 5, false}, {{9, 6, 8}, 9, false},
        {{7, 6, 8}, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.then);
        item.setSource(QString());
        open(QJsonObject{{"pages", pages(10)}});
        for (int p : c.prefetched)
            item.prefetchZoomed(p, 300, 400, 2, 0, 0);
        // Zoom 3 matches none of the views prefetched at zoom 2, so it is rendered and the cached
        // ones are only sorted out, not used.
        ASSERT_TRUE(item.showZoomed(&canvas, 7, 3, 0, 0));  // a key not cached
        log();
        ASSERT_TRUE(item.showZoomed(&canvas, c.then, 2, 0, 0));
        EXPECT_EQ(taggedLines(log(), "RenderPageBitmapWithMatrix").empty(), c.cached);
    }
}

TEST_F(PdfDocumentTest, PrefetchZoomedIgnoresWhatItCannotRender)
{
    open(QJsonObject{{"pages", pages(2)}});
    // The document ends at page 1, 0.4 rounds to no width and -5 is no height; each call returns
    // without touching the engine.
    item.prefetchZoomed(2, 300, 400, 2, 0, 0);
    item.prefetchZoomed(-1, 300, 400, 2, 0, 0);
    item.prefetchZoomed(0, 0.4, 400, 2, 0, 0);
    item.prefetchZoomed(0, 300, -5, 2, 0, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(PdfDocumentTest, Aspect)
{
    QJsonObject unloadable = page(600, 800);
    unloadable["unloadable"] = true;
    open(QJsonObject{{"pages", QJsonArray{page(600, 800), page(600, 0), page(0, 800), unloadable}}});
    // The expected value is divided as float and then widened, because the quotient of two doubles
    // would not match to the last digits.
    EXPECT_DOUBLE_EQ(item.aspect(0), double(600.0f / 800.0f));
    // A height of 0 has to give 0 and not the infinity a plain division would.
    EXPECT_EQ(item.aspect(1), 0);  // closes the page, too (checked after each test)
    EXPECT_EQ(item.aspect(2), 0);
    EXPECT_EQ(item.aspect(3), 0);
    EXPECT_EQ(item.aspect(4), 0);
    EXPECT_EQ(item.aspect(-1), 0);
}

TEST(StrongTextColour, MapsByHueSaturationAndValue)
{
    struct Case {
        QColor in;
        QColor out;
    };
    const QColor black(0, 0, 0), red(224, 0, 0), orange(224, 108, 0), green(0, 255, 0), blue(0, 0, 255);
    // Most cases stand in pairs on both sides of a limit. A colour needs a saturation of at least
    // 50 and a value of at least 70, otherwise it turns black, except near white, which stays.
    // Hues up to 14 become red, 15 to 69 orange, 70 to 164 green, 165 to 299 blue and from 300 red
    // again.
    const Case cases[] = {
        {QColor::fromHsv(0, 0, 100), black},
        {QColor(255, 255, 255), QColor(255, 255, 255)},
        {QColor::fromHsv(220, 200, 200), blue},
        {QColor::fromHsv(100, 39, 245), QColor::fromHsv(100, 39, 245)},  // near white stays
        {QColor::fromHsv(100, 40, 245), black},
        {QColor::fromHsv(100, 49, 200), black},
        {QColor::fromHsv(100, 50, 69), black},
        {QColor::fromHsv(14, 50, 70), red},
        {QColor::fromHsv(15, 50, 70), orange},
        {QColor::fromHsv(69, 200, 200), orange},
        {QColor::fromHsv(70, 200, 200), green},
        {QColor::fromHsv(164, 200, 200), green},
        {QColor::fromHsv(165, 200, 200), blue},
        {QColor::fromHsv(299, 200, 200), blue},
        {QColor::fromHsv(300, 200, 200), red},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strongTextColour(c.in).rgb(), c.out.rgb()) << c.in.name().toStdString();
}

TEST_F(PdfDocumentTest, TextIsMadeStrongBeforeEveryRender)
{
    const QColor midBlue = QColor::fromHsv(220, 200, 200);
    // The alpha also serves as a label: the forms below give each level its own, so the log tells
    // which texts were changed. It must come through unchanged.
    auto text = [](const QColor &fill, int alpha) {
        return QJsonObject{{"type", 1}, {"fill", QJsonArray{fill.red(), fill.green(), fill.blue(), alpha}}};
    };
    // Forms nested nine deep: text inside the eighth level is the last reached.
    QJsonObject form{{"type", 5}, {"objects", QJsonArray{text(midBlue, 9)}}};
    for (int depth = 8; depth >= 1; --depth)
        form = QJsonObject{{"type", 5}, {"objects", QJsonArray{text(midBlue, depth), form}}};
    QJsonObject stroked = text(QColor::fromHsv(0, 0, 100), 255);
    stroked["stroke"] = QJsonArray{200, 10, 10, 128};
    QJsonObject first = page(600, 800);
    // White text is set again to the same white, the null entry is passed over and the grey text
    // turns black. The blue object of type 2 is no text, so its fill must not appear in the log.
    first["objects"] = QJsonArray{text(QColor(255, 255, 255), 50), QJsonValue(), stroked,
                                  QJsonObject{{"type", 2}, {"fill", QJsonArray{10, 10, 200, 255}}}, form};
    open(QJsonObject{{"pages", QJsonArray{first}}});

    ASSERT_TRUE(item.show(&canvas, 0));
    std::vector<std::string> expected = {"255 255 255 50", "0 0 0 255"};
    // Reads the log directly, since log() would empty it before the stroke colours are looked up.
    std::vector<std::string> fills = taggedLines(engine().log(), "SetFillColor ");
    EXPECT_EQ(taggedLines(engine().log(), "SetStrokeColor "), std::vector<std::string>{"224 0 0 128"});
    for (int depth = 1; depth <= 8; ++depth)
        expected.push_back("0 0 255 " + std::to_string(depth));
    EXPECT_EQ(fills, expected) << "the ninth level is left as it is";
    log();

    // The zoomed render makes the text strong again: the change belonged to
    // the page loaded before.
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 2, 0, 0));
    EXPECT_EQ(taggedLines(log(), "SetFillColor ").size(), expected.size());
}

TEST_F(PdfDocumentTest, PageTexts)
{
    QJsonObject second = page(600, 800);
    // The third word is a character that takes two UTF-16 units, so a text measured or cut by
    // characters would come out wrong.
    second["text"] = QString::fromUtf8("Grüße \xF0\x9F\x93\x84 aus Bern");
    QJsonObject blank = page(600, 800);
    blank["text"] = " \n\t";
    QJsonObject unloadable = second;
    unloadable["unloadable"] = true;
    const QString path = write(QJsonObject{{"pages", QJsonArray{page(600, 800), second, blank, unloadable}}});
    // One entry a page, empty where there is no text or the page can't be loaded, so that an index
    // is a page number. The white space of the third page is passed on as it is.
    EXPECT_EQ(PdfDocument::pageTexts(path, 400),
              (QStringList{"", QString::fromUtf8("Grüße \xF0\x9F\x93\x84 aus Bern"), " \n\t", ""}));
    EXPECT_EQ(PdfDocument::pageTexts(path, 2).size(), 2);
    EXPECT_EQ(PdfDocument::pageTexts(path, 1), QStringList()) << "no page with text among those read";
    EXPECT_EQ(PdfDocument::pageTexts(path, 0), QStringList());
    const QString blankOnly = write(QJsonObject{{"pages", QJsonArray{blank, page(600, 800)}}}, "blank.pdf");
    // White space alone doesn't count as text: with no other text in the document, the whole list
    // is empty.
    EXPECT_EQ(PdfDocument::pageTexts(blankOnly, 400), QStringList());
    EXPECT_EQ(PdfDocument::pageTexts(write(QJsonObject{{"error", 3}}, "bad.pdf"), 400), QStringList());
    // Each call closes its own document again.
    const std::string calls = log();
    // The load of bad.pdf failed and left nothing to close, hence the difference of one.
    EXPECT_EQ(taggedLines(calls, "CloseDocument").size(), taggedLines(calls, "LoadDocument").size() - 1);
}

// The file search reads page texts on its worker while the GUI thread
// renders: the two never meet inside the engine (every fake call takes a
// little while, so unguarded calls would overlap).
TEST_F(PdfDocumentTest, EngineCallsFromTwoThreadsTakeTurns)
{
    QJsonArray many;
    for (int i = 0; i < 20; ++i) {
        QJsonObject p = page(600, 800, i % 5);
        p["text"] = QStringLiteral("page %1").arg(i);
        many.append(p);
    }
    const QString searched = write(QJsonObject{{"pages", many}}, "searched.pdf");
    open(QJsonObject{{"pages", pages(10)}});
    // The counter belongs to the fake that all tests share, so only its growth during this test
    // counts.
    const int before = engine().overlaps();

    std::atomic<bool> done{false};
    std::thread search([&] {
        for (int round = 0; round < 5; ++round)
            EXPECT_EQ(PdfDocument::pageTexts(searched, 400).size(), 20);
        // Set after the last round whatever the checks found, so that the loop below ends.
        done = true;
    });
    int shows = 0;
    while (!done) {
        // The width runs from 300 to 306 and differs from the one before each time, so the page
        // cache never spares the engine a call.
        canvas.setSize(QSizeF(300 + shows % 7, 400));  // a new size renders every time
        EXPECT_TRUE(item.show(&canvas, shows % 10));
        ++shows;
    }
    // Joined before the counters are compared, so no call of the worker is still under way.
    search.join();
    // At least two pages were shown while the search ran; otherwise the test would say nothing
    // about calls at the same time.
    EXPECT_GT(shows, 1);
    EXPECT_EQ(engine().overlaps(), before);
    log();
}

// The fake paints its colour over the whole page: the content box of a
// 600 x 800 page in a 300 x 400 view is the whole fitted page.
TEST_F(PdfDocumentTest, ContentBoxIsMeasuredOncePerViewSize)
{
    QJsonArray list = pages(2);
    // White on white has no content to measure, which makes this the blank page.
    list.append(QJsonObject{{"width", 600}, {"height", 800}, {"colour", QJsonArray{255, 255, 255}}});
    open(QJsonObject{{"pages", list}});
    const QRectF whole(0, 0, 300, 400);

    EXPECT_EQ(item.contentBox(0, 300, 400), whole);
    EXPECT_EQ(renderedPages(), std::vector<int>{0});
    // View sizes are compared with a tolerance, so a tiny rounding difference doesn't cost another
    // render.
    EXPECT_EQ(item.contentBox(0, 300 + 1e-10, 400), whole);
    EXPECT_EQ(renderedPages(), std::vector<int>()) << "the same view size, up to rounding: cached";

    EXPECT_EQ(item.contentBox(2, 300, 400), QRectF()) << "a blank page";
    EXPECT_EQ(renderedPages(), std::vector<int>{2});
    EXPECT_EQ(item.contentBox(2, 300, 400), QRectF());
    EXPECT_EQ(renderedPages(), std::vector<int>()) << "the empty box is cached too";

    EXPECT_EQ(item.contentBox(0, 7, 400), QRectF());
    EXPECT_EQ(log(), "") << "too small a view asks the engine nothing";
    EXPECT_EQ(item.contentBox(0, 300, 400), whole);
    EXPECT_EQ(renderedPages(), std::vector<int>()) << "and leaves the cache as it was";

    // In 600 x 400 the scale is the smaller of 1 and 0.5, so the page is 300 wide and starts at
    // (600 - 300) / 2 = 150. The box is in view coordinates, margin included.
    EXPECT_EQ(item.contentBox(0, 600, 400), QRectF(150, 0, 300, 400));
    EXPECT_EQ(renderedPages(), std::vector<int>{0});
    EXPECT_EQ(item.contentBox(0, 300, 400), whole);
    EXPECT_EQ(renderedPages(), std::vector<int>{0}) << "another size emptied the cache";

    item.setSource(write(QJsonObject{{"pages", pages(1)}}, "other.pdf"));
    engine().clearLog();
    EXPECT_EQ(item.contentBox(0, 300, 400), whole);
    EXPECT_EQ(renderedPages(), std::vector<int>{0}) << "a new document empties it";
    // The new document has a single page, so index 1 lies outside it and gives an empty box.
    EXPECT_EQ(item.contentBox(1, 300, 400), QRectF());
}

TEST_F(PdfDocumentTest, PrintingStopsAtAPageThatCannotBeRead)
{
    QJsonObject unloadable = page(600, 800);
    unloadable["unloadable"] = true;
    const QString broken = write(QJsonObject{{"pages", QJsonArray{page(600, 800), unloadable, page(600, 800)}}});
    const QString empty = write(QJsonObject{{"pages", QJsonArray()}}, "empty.pdf");
    struct Case {
        QString path;
        int calls;
        const char *result;
    };
    // Pages 0 to 2 are asked for. In the first document index 1 fails, which the message counts as
    // page 2, and the good page behind it is not reached: one call.
    const Case cases[] = {
        {broken, 1, "Page 2 couldn't be read."},
        {empty, 0, "Page 1 couldn't be read."},  // a document without pages still tries one
    };
    for (const Case &c : cases) {
        int calls = 0;
        // The callback returns true every time, so it is the unreadable page and not the receiver
        // that ends the run. The text returned is the error.
        EXPECT_EQ(PdfDocument::renderPages(c.path, 0, 2, QSize(60, 80), [&](const QImage &) { return ++calls > 0; }),
                  QString::fromUtf8(c.result));
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_EQ(taggedLines(log(), "CloseDocument").size(), 2u) << "the document is closed after a failure too";
}

// Outline and links need entry points the fake leaves out: both answer
// empty rather than calling what is not there.
TEST_F(PdfDocumentTest, NavigationWithoutTheEntryPointsIsEmpty)
{
    open(QJsonObject{{"pages", pages(2)}});
    EXPECT_EQ(item.outline(), QVariantList());
    EXPECT_EQ(item.links(0, 300, 400), QVariantList());
}

}  // namespace
