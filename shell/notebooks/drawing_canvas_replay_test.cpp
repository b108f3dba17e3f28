// Replay of the current page: ops drawn again in the order they were made,
// a share per tick, the page's own rasters back afterwards; and a page that
// changes under a running replay.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::TempDir;

// Checks replay on a canvas that has opened a one-page notebook from a temporary folder. Tests
// build a page in memory, start the replay, step it by hand with tick() and read the outcome from
// grabbed window pixels, replayProgress() and signal counts, so that steps need not wait for the
// timer's interval. Window and page are both 300 x 300, so a page row is looked up as the same row
// of the grab. dir stands before scene because the canvas opens a folder inside it and members are
// destroyed in reverse order.
struct Drawing {
    TempDir dir;
    CanvasScene scene{{300, 300}};
    explicit Drawing(const NotebookPage &page)
    {
        EXPECT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {page})));
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    // The replay timer's tick as if its time had come.
    void tick()
    {
        // The timer is found by its object name and must be running, so a tick after the last op
        // fails here. ASSERT_TRUE returns from tick() alone; the calling test goes on.
        QTimer *timer = canvas().findChild<QTimer *>("replay");
        ASSERT_TRUE(timer);
        ASSERT_TRUE(timer->isActive());
        QMetaObject::invokeMethod(timer, "timeout");
    }
    bool inkedAt(int y) { return qGray(scene.grab().pixel(150, y)) < 128; }
};

// n strokes on layer 0, stroke i across row 10 + 25 i.
NotebookPage rows(int n)
{
    NotebookPage page = blankPage({300, 300});
    // Up to 12 strokes fit the 300 rows: the twelfth is at 10 + 25 * 11 = 285.
    for (int i = 0; i < n; ++i)
        addOp(page, 0, strokeOp("ink", 6, line({20, 10 + 25.0 * i}, {280, 10 + 25.0 * i}, 1, 20)));
    return page;
}

TEST(Replay, DrawsOneOpPerTickOnASmallPageAndReturnsAfterwards)
{
    Drawing d(rows(10));
    // Attached after the page was opened, so it counts just the refresh at the replay's start and
    // the one at its end.
    QSignalSpy refresh(&d.canvas(), &DrawingCanvas::needsCleanRefresh);
    d.canvas().startReplay();
    ASSERT_TRUE(d.canvas().replaying());
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_FALSE(d.inkedAt(10));
    // 10 / 130 is 0 in integer division, which replayTick() raises to one op, so tick k inks row
    // 10 + 25 (k - 1) and the next row is still blank.
    for (int k = 1; k <= 10; ++k) {
        d.tick();
        EXPECT_DOUBLE_EQ(d.canvas().replayProgress(), k / 10.0);
        EXPECT_TRUE(d.inkedAt(10 + 25 * (k - 1))) << k;
        if (k < 10)
            EXPECT_FALSE(d.inkedAt(10 + 25 * k)) << k;
    }
    // The finished picture stays for a moment, then the page is itself again.
    EXPECT_TRUE(d.canvas().replaying());
    // The hold lasts 1500 ms; qWait also runs the event loop that delivers its single shot.
    QTest::qWait(1700);
    EXPECT_FALSE(d.canvas().replaying());
    EXPECT_EQ(refresh.count(), 2);
    // stopReplay() keeps the position and the order, so the progress stays at 10 / 10.
    EXPECT_DOUBLE_EQ(d.canvas().replayProgress(), 1.0);
    EXPECT_TRUE(d.inkedAt(10));
}

TEST(Replay, LargePagesDrawAHundredAndThirtiethPerTick)
{
    NotebookPage page = blankPage({300, 300});
    for (int i = 0; i < 1300; ++i) {
        PageOp op = strokeOp("ink", 2, {{float(i % 280 + 10), float(i / 5 % 280 + 10), 1}});
        // Replay sorts by n, so ops appended by hand need their own sequence numbers.
        op.n = page.seq++;
        page.layers[0].ops.append(op);
    }
    Drawing d(page);
    d.canvas().startReplay();
    d.tick();
    // 1300 / 130 gives 10 ops for the first tick.
    EXPECT_DOUBLE_EQ(d.canvas().replayProgress(), 10 / 1300.0);
}

TEST(Replay, FollowsTheOrderOpsWereMadeAcrossLayers)
{
    NotebookPage page = rows(0);
    page.layers.append(page.layers.at(0));
    page.layers[1].name = "Layer 2";
    addOp(page, 1, strokeOp("ink", 6, line({20, 200}, {280, 200}, 1, 20)));  // n 1, upper layer
    addOp(page, 0, strokeOp("ink", 6, line({20, 100}, {280, 100}, 1, 20)));  // n 2, lower layer
    // The upper layer at low opacity shows which layer each op lands on.
    page.layers[1].opacity = 0.3f;
    Drawing d(page);
    d.canvas().startReplay();
    d.tick();
    // Going through the layers from the bottom would have inked row 100 first; the lower n on the
    // upper layer has to win.
    EXPECT_FALSE(d.inkedAt(100));
    // Black at opacity 0.3 over white would give about 0.7 * 255 = 178: neither full ink nor bare
    // paper.
    const int upper = qGray(d.scene.grab().pixel(150, 200));
    EXPECT_GT(upper, 128);
    EXPECT_LT(upper, 250);
    d.tick();
    EXPECT_TRUE(d.inkedAt(100));
}

TEST(Replay, RefusesWhatItCannotPlay)
{
    {
        Drawing d(rows(0));
        QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);
        QSignalSpy changed(&d.canvas(), &DrawingCanvas::replayChanged);
        d.canvas().startReplay();
        EXPECT_FALSE(d.canvas().replaying());
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.first().first().toString(), "Nothing drawn on this page yet");
        d.canvas().stopReplay();
        // An empty page is turned down before replayChanged is emitted, and stopReplay() returns
        // at once when nothing runs.
        EXPECT_EQ(changed.count(), 0);
    }
    {
        Drawing d(rows(3));
        // The pen is still down when the replay is asked for.
        vesk::testing::press(d.scene.window, {50, 250});
        d.canvas().startReplay();
        EXPECT_FALSE(d.canvas().replaying());
        vesk::testing::release(d.scene.window, {60, 250});
    }
}

TEST(Replay, PenPressesAreRefusedWhileItRuns)
{
    Drawing d(rows(3));
    d.canvas().startReplay();
    d.scene.draw({{20, 280}, {200, 280}});
    d.canvas().stopReplay();
    EXPECT_FALSE(d.canvas().replaying());
    EXPECT_EQ(d.canvas().currentPage().layers.at(0).ops.size(), 3);
    // Ops loaded from the notebook are no undo steps, so an undo here could come only from the
    // refused stroke.
    EXPECT_FALSE(d.canvas().canUndo());
}

TEST(Replay, SurvivesThePageChangingUnderIt)
{
    struct Case {
        const char *what;
        std::function<void(DrawingCanvas &)> change;
        bool stillRunning;
    } cases[] = {
        {"undo of the last ops", [](DrawingCanvas &c) { c.undo(); c.undo(); }, true},
        {"layer cleared", [](DrawingCanvas &c) { c.clearLayer(0); }, false},
        {"layer deleted", [](DrawingCanvas &c) { c.deleteLayer(0); }, false},
        {"layer added", [](DrawingCanvas &c) { c.addLayer(); }, false},
    };
    for (const Case &c : cases) {
        Drawing d(rows(0));
        // Drawn with the pen rather than stored in the page, so that undo() has steps to take
        // back.
        for (int i = 0; i < 3; ++i)
            d.scene.draw({{20, 50.0 + 50 * i}, {280, 50.0 + 50 * i}});
        d.canvas().startReplay();
        d.tick();
        c.change(d.canvas());
        EXPECT_EQ(d.canvas().replaying(), c.stillRunning) << c.what;
        if (c.stillRunning) {
            // Two undos leave one op of the three recorded. The remaining entries point past the
            // end of the list; they draw nothing but still count, which brings the progress to 3 /
            // 3.
            d.tick();
            d.tick();
            EXPECT_DOUBLE_EQ(d.canvas().replayProgress(), 1.0) << c.what;
            // The entries undone were skipped, not read.
            EXPECT_FALSE(d.inkedAt(150)) << c.what;
            d.canvas().stopReplay();
        }
    }
}

}  // namespace
