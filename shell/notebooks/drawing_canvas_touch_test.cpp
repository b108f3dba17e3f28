// Fingers on the drawing item, fed through a touch input on a FIFO as the
// device's multitouch frames: taps that undo and redo, pinches, pans and
// aid drags, and the rules that keep pen and fingers apart.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

#include "shell/core/input/pen_input.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/pen_fifo.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::InputRecord;
using vesk::testing::TempDir;

// The slot is what identifies a finger from one frame to the next.
struct Finger {
    int slot;
    QPointF at;
};

// A page shown at scale 1 in a window of its size, and a touch input whose
// raw units are that window's pixels.
struct Touching {
    TempDir dir;
    // An empty folder for the device lookup, so the chosen FIFO is the only node offered.
    TempDir noNodes;
    CanvasScene scene;
    std::unique_ptr<vesk::testing::PenFifo> fifo;
    // Declared last, so it is destroyed before the FIFO it reads and the window it was given.
    std::unique_ptr<PenInput> touch;

    explicit Touching(NotebookPage page = blankPage({600, 600})) : scene(page.size)
    {
        EXPECT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {page})));
        scene.canvas->setTouchGestures(true);
        fifo = std::make_unique<vesk::testing::PenFifo>(dir.file("touch-node"));
        InputDeviceSettings settings;
        settings.mappingFile = QString::fromStdString(dir.file("touch.conf"));
        settings.deviceName = "Elan touch input";
        settings.chosenNode = QString::fromStdString(fifo->path());
        // The highest raw value, not the count: 0 to 599 spans 600 pixels, which makes one raw
        // unit one pixel.
        settings.rangeFallback = QSize(page.size.width() - 1, page.size.height() - 1);
        settings.nodeFolder = QString::fromStdString(noNodes.path());
        touch = std::make_unique<PenInput>(PenInput::Kind::Touch, settings);
        EXPECT_TRUE(touch->available());
        touch->setWindow(&scene.window);
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    const PageLayer &layer0() { return canvas().currentPage().layers.at(0); }

    // Sends one multitouch frame: each finger selects its slot and then gives its id and position,
    // and a lifted finger gets id -1. The closing SYN_REPORT makes the records one frame. The id
    // stays 100 plus the slot, so repeated frames move the same finger instead of starting a new
    // touch.
    void frame(const std::vector<Finger> &down, const std::vector<int> &lifted = {})
    {
        std::vector<InputRecord> records;
        for (const Finger &f : down) {
            records.push_back({EV_ABS, ABS_MT_SLOT, f.slot});
            records.push_back({EV_ABS, ABS_MT_TRACKING_ID, 100 + f.slot});
            records.push_back({EV_ABS, ABS_MT_POSITION_X, int(std::lround(f.at.x()))});
            records.push_back({EV_ABS, ABS_MT_POSITION_Y, int(std::lround(f.at.y()))});
        }
        for (int slot : lifted) {
            records.push_back({EV_ABS, ABS_MT_SLOT, slot});
            records.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
        }
        records.push_back({EV_SYN, SYN_REPORT, 0});
        touch->feed(vesk::testing::toInputEvents(records));
    }
    // Lifts slots 0 to count - 1, so the fingers must have been given those slots.
    void liftAll(int count)
    {
        std::vector<int> all;
        for (int i = 0; i < count; ++i)
            all.push_back(i);
        frame({}, all);
    }
    // Fingers down together, moved through the steps, lifted together.
    void gesture(const std::vector<std::vector<QPointF>> &steps, int holdMs = 0)
    {
        // A finger's place in the step is its slot, so each step should list the same fingers in
        // the same order. The hold is repeated after each step.
        for (const auto &step : steps) {
            std::vector<Finger> fingers;
            for (size_t i = 0; i < step.size(); ++i)
                fingers.push_back({int(i), step[i]});
            frame(fingers);
            if (holdMs > 0)
                QTest::qWait(holdMs);
        }
        liftAll(int(steps.back().size()));
    }
    // Two strokes drawn with the pen, the second undone: one undo and one
    // redo are waiting.
    void twoStrokesOneUndone()
    {
        scene.draw({{50, 50}, {200, 50}});
        scene.draw({{50, 100}, {200, 100}});
        canvas().undo();
    }
};

// One op is on the page with one undone, so the count tells what happened: 0 after an undo, 2
// after a redo, 1 if the tap did nothing. The held case waits 300 ms twice and so passes the 400
// ms limit. When wobbling, the fingers go from about 64 to 58 apart, a ratio near 0.91, which is
// too small a change for a pinch.
TEST(FingerTaps, QuickTapsUndoAndRedo)
{
    struct Case {
        const char *what;
        std::vector<std::vector<QPointF>> steps;
        int holdMs;
        int ops;
    } cases[] = {
        {"two fingers", {{{300, 300}, {360, 300}}}, 0, 0},
        {"three fingers", {{{300, 300}, {360, 300}, {420, 300}}}, 0, 2},
        {"two fingers held", {{{300, 300}, {360, 300}}, {{300, 300}, {360, 300}}}, 300, 1},
        {"two fingers wobbling", {{{300, 300}, {360, 300}}, {{298, 301}, {362, 300}}, {{301, 300}, {359, 302}}}, 0, 0},
        {"one finger", {{{300, 300}}}, 0, 1},
    };
    for (const Case &c : cases) {
        Touching t;
        t.twoStrokesOneUndone();
        t.gesture(c.steps, c.holdMs);
        EXPECT_EQ(t.layer0().ops.size(), c.ops) << c.what;
        EXPECT_EQ(t.canvas().zoom(), 1.0) << c.what;
        // Fingers never draw.
        EXPECT_LE(t.layer0().ops.size(), 2) << c.what;
    }
}

// Starting at zoom 2, the result is 2 x to / from, held between 1 and 6: 300 / 200 gives 3, 40 /
// 200 would give 0.4 and stops at 1, and 500 / 50 would give 20 and stops at 6. The ratio 210 /
// 200 is too small to count and leaves 2.
TEST(FingerPinch, ZoomsOnceWhenTheFingersLift)
{
    struct Case {
        double from, to;
        double zoom;
    } cases[] = {{200, 300, 3}, {200, 40, 1}, {50, 500, 6}, {200, 210, 2}};
    for (const Case &c : cases) {
        Touching t;
        t.canvas().zoomTo(2);
        // Set up after zoomTo, so that only the signals of the pinch are counted.
        QSignalSpy refresh(&t.canvas(), &DrawingCanvas::needsCleanRefresh);
        QSignalSpy view(&t.canvas(), &DrawingCanvas::viewChanged);
        const QPointF centre(300, 300);
        auto apart = [&](double d) {
            return std::vector<QPointF>{centre - QPointF(d / 2, 0), centre + QPointF(d / 2, 0)};
        };
        // The pinch is measured from the first frame that moves two fingers.
        t.frame({{0, apart(c.from)[0]}, {1, apart(c.from)[1]}});
        // Step 0 sends the starting distance once more, so the pinch is measured from there and
        // not from a later step.
        for (int i = 0; i <= 4; ++i)
            t.frame({{0, apart(c.from + (c.to - c.from) * i / 4)[0]}, {1, apart(c.from + (c.to - c.from) * i / 4)[1]}});
        // Nothing is redrawn while the fingers pinch.
        EXPECT_EQ(t.canvas().zoom(), 2.0);
        EXPECT_EQ(view.count(), 0);
        QTest::qWait(450);  // slow, so a pinch too small is no tap either
        t.liftAll(2);
        EXPECT_NEAR(t.canvas().zoom(), c.zoom, 1e-9) << c.to;
        // A pinch too small to zoom asks for no refresh either.
        EXPECT_EQ(refresh.count(), c.zoom == 2 ? 0 : 1) << c.to;
    }
}

// The page's corner is followed on the item. The finger goes from (300, 300) to (250, 270), so a
// zoomed page must shift by (-50, -30), while at zoom 1 it stays put and no refresh is asked for.
TEST(FingerPan, PansOnlyAZoomedPage)
{
    struct Case {
        double zoom;
        bool pans;
    } cases[] = {{1, false}, {1.5, true}};
    for (const Case &c : cases) {
        Touching t;
        t.canvas().zoomTo(c.zoom);
        const QPointF before = t.canvas().viewTransform().map(QPointF(0, 0));
        QSignalSpy refresh(&t.canvas(), &DrawingCanvas::needsCleanRefresh);
        t.gesture({{{300, 300}}, {{280, 290}}, {{250, 270}}});
        const QPointF after = t.canvas().viewTransform().map(QPointF(0, 0));
        EXPECT_EQ(after != before, c.pans) << c.zoom;
        if (c.pans)
            EXPECT_EQ(after - before, QPointF(-50, -30));
        EXPECT_EQ(refresh.count(), c.pans ? 1 : 0) << c.zoom;
        EXPECT_TRUE(t.layer0().ops.isEmpty());
    }
}

// The finger lands (20, 10) beside the dot, about 22 away and within the reach of 50. It ends at
// (80, 90), so the point moves by the difference, (60, 80), without jumping to the finger. The
// other point must follow in y only.
TEST(FingerAids, VanishingPointsMoveAndTheHorizonStaysLevel)
{
    for (int which : {0, 1}) {
        Touching t;
        t.canvas().setPerspective(2);
        const QPointF v = t.canvas().vanishingPoint(which);
        // Towards the middle: the fingers stay on the screen.
        const double inwards = which == 0 ? 1 : -1;
        t.gesture({{v + QPointF(20 * inwards, 10)}, {v + QPointF(50 * inwards, 50)}, {v + QPointF(80 * inwards, 90)}});
        EXPECT_EQ(t.canvas().vanishingPoint(which), v + QPointF(60 * inwards, 80)) << which;
        EXPECT_EQ(t.canvas().vanishingPoint(1 - which).y(), v.y() + 80) << which;
    }
}

TEST(FingerAids, TheRulerMovesFromItsMiddleAndTurnsFromItsEnds)
{
    {
        Touching t;
        t.canvas().setRuler(true);
        // Pressed 10 below the centre and dragged by (40, 60): the centre moves by the same amount
        // to (340, 360), keeping its distance from the finger.
        t.gesture({{{300, 310}}, {{320, 340}}, {{340, 370}}});
        EXPECT_EQ(t.canvas().rulerPosition(), QPointF(340, 360));
        EXPECT_EQ(t.canvas().rulerDirection(), 0);
    }
    {
        Touching t;
        t.canvas().setRuler(true);
        // 250 from the centre of a ruler 540 long: within 120 of its end.
        t.gesture({{{550, 300}}, {{550, 330}}, {{550, 350}}});
        EXPECT_EQ(t.canvas().rulerPosition(), QPointF(300, 300));
        // The finger slides 50 down at 250 from the centre, and the ruler turns by the angle this
        // makes there, about 0.2 radians.
        EXPECT_NEAR(t.canvas().rulerDirection(), std::atan2(50, 250), 1e-9);
    }
}

// Text just placed is still a pending selection. Its centre is certain to lie inside it, and the
// drag totals (70, 40).
TEST(FingerAids, AFingerOnTheSelectionMovesIt)
{
    Touching t;
    ASSERT_TRUE(t.canvas().placeText("Drag", Qt::black, 30, ""));
    const QTransform placed = t.canvas().pendingSelection().transform;
    const QPointF inside = t.canvas().pendingSelection().centre();
    t.gesture({{inside}, {inside + QPointF(30, 10)}, {inside + QPointF(70, 40)}});
    const QTransform moved = t.canvas().pendingSelection().transform;
    EXPECT_NEAR(moved.dx(), placed.dx() + 70, 1e-9);
    EXPECT_NEAR(moved.dy(), placed.dy() + 40, 1e-9);
    // Dragging moves the text but must not scale it.
    EXPECT_EQ(moved.m11(), 1);
    EXPECT_TRUE(t.canvas().selecting());
}

// The fingers are still down while the pen draws and lift only afterwards. That late lift must
// neither zoom the page nor count as a two-finger tap, which would undo the new stroke.
TEST(FingersAndPen, APenPressEndsAFingerSequence)
{
    Touching t;
    t.canvas().zoomTo(2);
    t.frame({{0, {300, 300}}, {1, {400, 300}}});
    t.frame({{0, {250, 300}}, {1, {450, 300}}});
    t.scene.draw({{250, 250}, {300, 250}});
    t.liftAll(2);
    EXPECT_EQ(t.canvas().zoom(), 2.0);
    EXPECT_EQ(t.layer0().ops.size(), 1);
}

// A two-finger tap and a one-finger drag are both sent. The single op left and the redo still
// waiting show that neither undid anything or drew.
TEST(FingersAndPen, FingersDoNothingWithGesturesOff)
{
    Touching t;
    t.twoStrokesOneUndone();
    t.canvas().setTouchGestures(false);
    t.gesture({{{300, 300}, {360, 300}}});
    t.gesture({{{300, 300}}, {{400, 400}}});
    EXPECT_EQ(t.layer0().ops.size(), 1);
    EXPECT_TRUE(t.canvas().canRedo());
}

}  // namespace
