// The PDF item and the file search's page texts with a real engine (our
// stand-in on poppler, named by VESK_PDFIUM), on PDFs made here: what the
// canvas shows after opening, turning and zooming.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <QVariantMap>

#include <string>

#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "shell/core/files/file_search.h"
#include "shell/core/ink/ink_canvas.h"
#include "shell/documents/pdf_document.h"
#include "shell/documents/testing/ink_clock.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

const QColor red(255, 0, 0), green(0, 160, 0), blue(0, 0, 255), orange(255, 140, 0), white(255, 255, 255);

// Each test gets its own four-page file, a PdfDocument and a canvas; it drives the item and then
// reads the result off the canvas. `dir` is declared first and so destroyed last, after the item
// that has a file of it open.
class PdfDocumentWithEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = QString::fromStdString(dir.file("book.pdf"));
        // The sizes are in points. Page 3 is landscape and page 4 square without text, which gives
        // three different fitted heights and one empty text.
        ASSERT_TRUE(samplepdf::write(path, {{{612, 792}, red, QStringLiteral("one")},
                                            {{612, 792}, green, QStringLiteral("two zebra")},
                                            {{792, 612}, blue, QStringLiteral("three")},
                                            {{300, 300}, orange, {}}}));
        canvas.setSize(QSizeF(477, 848));
    }
    // Saves the canvas as a PNG, which is lossless, so exact colours can be compared. The file is
    // overwritten by the next call, but an image returned earlier is already in memory.
    QImage shown()
    {
        const QString file = QString::fromStdString(dir.file("shown.png"));
        EXPECT_TRUE(canvas.save(file));
        return QImage(file);
    }
    // Runs the prefetch handler at once instead of waiting seconds for it. False means no prefetch
    // was pending, so asserting the result checks that too.
    bool firePrefetch()
    {
        QTimer *timer = item.findChild<QTimer *>(QStringLiteral("prefetchTimer"));
        if (!timer || !timer->isActive())
            return false;
        // Stopped first, as a single-shot timer is when it fires; if it is active afterwards, the
        // handler has started it again.
        timer->stop();
        return QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }
    QTimer *prefetchTimer() { return item.findChild<QTimer *>(QStringLiteral("prefetchTimer")); }

    TempDir dir;
    QString path;
    PdfDocument item;
    InkCanvas canvas;
};

TEST_F(PdfDocumentWithEngine, OpensAndTurnsPages)
{
    ASSERT_TRUE(item.engineAvailable());
    QSignalSpy loaded(&item, &PdfDocument::loaded);
    item.setSource(path);
    // No event loop runs here, so the signal must come from within setSource().
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(item.error(), QString());
    ASSERT_EQ(item.pageCount(), 4);
    EXPECT_TRUE(item.canZoom());
    EXPECT_DOUBLE_EQ(item.aspect(2), double(792.0f / 612.0f));

    // Fitted: 612 x 792 points on 477 x 848 pixels is 477 x 617 at the top.
    struct Step {
        int page;
        QColor middle;  // of the page's coloured area
        QPoint belowPage;
    };
    // The fitted heights are 477 x 792 / 612 = 617, 477 x 612 / 792 = 369 and 477, so each point
    // lies two or three pixels under its page. The last two steps turn back to pages already seen.
    const Step steps[] = {
        {0, red, {238, 620}}, {1, green, {238, 620}}, {2, blue, {238, 372}}, {3, orange, {238, 479}},
        {2, blue, {238, 372}}, {1, green, {238, 620}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.page);
        ASSERT_TRUE(item.show(&canvas, step.page));
        const QImage picture = shown();
        EXPECT_EQ(picture.pixelColor(238, step.page == 2 ? 184 : 300), step.middle);
        EXPECT_EQ(picture.pixelColor(step.belowPage), white);
    }
    EXPECT_FALSE(item.show(&canvas, 4));
}

TEST_F(PdfDocumentWithEngine, ZoomsAboutThePointItIsGiven)
{
    item.setSource(path);
    // The red area of page 1 spans x 47.7 .. 429.3 and y 123.5 .. 493.9 of
    // the fitted view (scale 477 / 612).
    ASSERT_TRUE(item.show(&canvas, 0));
    EXPECT_EQ(shown().pixelColor(60, 150), red);

    // A point of the fitted view lands at (point - offset) x zoom. With offset 0 and zoom 2, pixel
    // (470, 840) shows fitted (235, 420), which is still inside the area.
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 2, 0, 0));
    QImage zoomed = shown();
    EXPECT_EQ(zoomed.pixelColor(60, 150), white) << "the area's corner moved to (95, 247)";
    EXPECT_EQ(zoomed.pixelColor(100, 252), red);
    EXPECT_EQ(zoomed.pixelColor(470, 840), red);

    // (200, 400) of the fitted view at the top left corner.
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 2, 200, 400));
    zoomed = shown();
    EXPECT_EQ(zoomed.pixelColor(0, 0), red);
    EXPECT_EQ(zoomed.pixelColor(440, 10), red);
    EXPECT_EQ(zoomed.pixelColor(470, 10), white) << "the area ends at (429.3 - 200) x 2";
    EXPECT_EQ(zoomed.pixelColor(10, 200), white) << "and at (493.9 - 400) x 2";

    // A view rendered ahead shows the same picture.
    item.prefetchZoomed(0, canvas.width(), canvas.height(), 3, 100, 100);
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 3, 100, 100));
    const QImage ahead = shown();
    // Setting the same source again would be ignored, so the file is closed first; the view is
    // then compared pixel for pixel with the one rendered ahead.
    item.setSource(QString());
    item.setSource(path);
    ASSERT_TRUE(item.showZoomed(&canvas, 0, 3, 100, 100));
    EXPECT_EQ(shown(), ahead);
}

TEST_F(PdfDocumentWithEngine, PrefetchWaitsForThePenToRest)
{
    InkClock bridge;
    bridge.sinceInk = 0;
    item.setSource(path);
    ASSERT_TRUE(item.show(&canvas, 0));
    EXPECT_EQ(prefetchTimer()->interval(), 3000);
    // Both values are below the 3000 ms of rest the handler asks for, so it starts the timer again
    // with the shorter interval instead of rendering.
    for (qint64 since : {0, 2000}) {
        bridge.sinceInk = since;
        ASSERT_TRUE(firePrefetch());
        EXPECT_EQ(prefetchTimer()->interval(), 1500) << "held back " << since << " ms after ink";
    }
    bridge.sinceInk = 3500;
    ASSERT_TRUE(firePrefetch());
    EXPECT_FALSE(prefetchTimer()->isActive()) << "page 2 was rendered ahead";
    ASSERT_TRUE(item.show(&canvas, 1));
    EXPECT_EQ(shown().pixelColor(238, 300), green);
}

TEST_F(PdfDocumentWithEngine, LoadingErrorsComeFromTheEngine)
{
    writeFile(dir.file("letter.pdf"), "Dear reader,\n");
    item.setSource(QString::fromStdString(dir.file("letter.pdf")));
    // A file that exists but isn't a PDF gets another message than one that is missing.
    EXPECT_EQ(item.error(), QStringLiteral("This file isn't a PDF, or it's damaged."));
    item.setSource(QString::fromStdString(dir.file("gone.pdf")));
    EXPECT_EQ(item.error(), QStringLiteral("This PDF couldn't be opened."));
    EXPECT_EQ(item.pageCount(), 0);
}

TEST_F(PdfDocumentWithEngine, FileSearchFindsWordsOnPdfPages)
{
    const QString documents = QString::fromStdString(dir.file("Documents"));
    const QString cache = QString::fromStdString(dir.file("search-cache"));
    writeFile(dir.file("Documents/shelf/book.pdf"), readFile(path.toStdString()));
    // pageTexts() opens the path itself, so the item needs no source here. The second argument
    // limits how many pages are read, and a page without text keeps an empty entry so that indexes
    // match pages.
    const QStringList texts = PdfDocument::pageTexts(path, 400);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[1].trimmed(), QStringLiteral("two zebra"));
    EXPECT_EQ(texts[3].trimmed(), QString());
    EXPECT_EQ(PdfDocument::pageTexts(path, 1).size(), 1);

    for (int round = 0; round < 2; ++round) {  // the second from the page-text cache
        SCOPED_TRACE(round);
        const QVariantList found = filesearch::findFiles({QStringLiteral("zebra")}, documents, cache);
        ASSERT_EQ(found.size(), 1);
        const QVariantMap hit = found.first().toMap();
        EXPECT_EQ(hit.value(QStringLiteral("name")).toString(), QStringLiteral("book.pdf"));
        // The page of a hit counts from 0, so 1 is the second page.
        EXPECT_EQ(hit.value(QStringLiteral("page")).toInt(), 1);
        EXPECT_TRUE(hit.value(QStringLiteral("snippet")).toString().contains(QStringLiteral("zebra")));
    }
}

}  // namespace
