// The pen on the drawing item: strokes as the pen input delivers them (mouse
// events with the pen sample set), fast ink for the display client, the
// eraser end, whole-stroke erasing, scratch-out and fingers.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <vector>

#include "shell/core/display/client_bridge.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::Input;
using vesk::testing::TempDir;

// Scene and page are both 300 x 300, so the window positions the tests draw at are also page
// coordinates and pixels of the layer image.
struct Drawing {
    TempDir dir;
    CanvasScene scene{{300, 300}};
    explicit Drawing(NotebookPage page = blankPage({300, 300}))
    {
        EXPECT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {page})));
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    const PageLayer &layer0() { return canvas().currentPage().layers.at(0); }
};

// The layer as its ops would rebuild it.
QImage rebuilt(const NotebookPage &page, int i)
{
    // Works on a copy, so the canvas keeps the layer it painted live and the two can be compared.
    NotebookPage copy = page;
    rebuildLayer(copy, i);
    return copy.layers.at(i).image;
}

class LiveStroke : public ::testing::TestWithParam<std::pair<const char *, int>> {};

// Live drawing paints segment by segment, a rebuild replays the finished op. Both must give the
// same pixels, or a page would change its look once its layer is rebuilt.
TEST_P(LiveStroke, LeavesTheLayerItsOpsRebuild)
{
    const auto [brush, symmetry] = GetParam();
    Drawing d;
    d.canvas().setBrush(brush);
    d.canvas().setSize(8);
    d.canvas().setInkOpacity(0.7);
    d.canvas().setSymmetry(symmetry);
    d.scene.draw({{40, 40}, {80, 60}, {120, 90}, {160, 95}, {200, 150}});
    ASSERT_EQ(d.layer0().ops.size(), 1);
    const PageOp &op = d.layer0().ops.first();
    EXPECT_EQ(op.brush, brush);
    EXPECT_EQ(op.size, 8.0f);
    EXPECT_FLOAT_EQ(op.opacity, 0.7f);
    EXPECT_EQ(op.symmetry, quint32(symmetry));
    // Half of the 300 x 300 page. The op takes number 1 and leaves the page's counter at 2.
    EXPECT_EQ(op.centre, QPointF(150, 150));
    EXPECT_EQ(op.n, 1);
    EXPECT_EQ(d.canvas().currentPage().seq, 2);
    EXPECT_TRUE(hasInk(d.layer0().image));
    EXPECT_EQ(maxChannelDifference(d.layer0().image, rebuilt(d.canvas().currentPage(), 0)), 0) << brush;
}

// Five brushes run without symmetry; ink and marker run again with it set.
INSTANTIATE_TEST_SUITE_P(Brushes, LiveStroke,
                         ::testing::Values(std::pair{"ink", 0}, std::pair{"pencil", 0}, std::pair{"marker", 0},
                                           std::pair{"highlighter", 0}, std::pair{"calligraphy", 0},
                                           std::pair{"ink", 3}, std::pair{"marker", 4}));

TEST(PenInput, PressureFollowsTheCurveAndTheLastSampleOfEachPoint)
{
    Drawing d;
    d.canvas().setPressureCurve(0);
    // Set before drawing, as the canvas reads this shared value for every point. With curve 0 a
    // reported 0.25 is stored as 0.4353.
    PenInput::pressure = 0.25;
    d.scene.draw({{40, 40}, {100, 40}});
    // Put back before the first ASSERT, which could leave the test early and pass the light
    // pressure on to later tests.
    PenInput::pressure = 1.0;
    ASSERT_EQ(d.layer0().ops.size(), 1);
    for (const InkPoint &p : d.layer0().ops.first().points)
        EXPECT_NEAR(p.pressure, 0.4353, 1e-3);
}

TEST(PenInput, SteadySmoothsAndTheReleaseClosesInOnThePen)
{
    Drawing plain;
    plain.scene.draw({{40, 40}, {100, 40}, {160, 40}});
    ASSERT_EQ(plain.layer0().ops.size(), 1);
    // Press and two moves. The release repeats the last position, less than 0.8 away, and is
    // dropped.
    EXPECT_EQ(plain.layer0().ops.first().points.size(), 3);
    EXPECT_EQ(plain.layer0().ops.first().points.last().x, 160.0f);

    Drawing steady;
    steady.canvas().setSteady(5);  // as 3: factor 0.16
    steady.scene.draw({{40, 40}, {100, 40}, {160, 40}});
    const QList<InkPoint> points = steady.layer0().ops.first().points;
    // The first move closes 0.16 of the 60 pixels and lands on 49.6.
    EXPECT_NEAR(points[1].x, 40 + 60 * 0.16, 1e-4);
    EXPECT_EQ(points.size(), 4 + 12);  // press, two moves, the release's own sample and twelve more
    // The line goes 40, 49.6, 67.3, then 82.1 with the release sample, and the twelve repeats
    // bring it to about 150.4. The last step is still about 1.8 long, so none is dropped as too
    // close.
    EXPECT_LT(points.last().x, 160);
    EXPECT_GT(points.last().x, points[points.size() - 2].x);
}

// Stands in for the display client: records what the item pushes.
class RecordingBridge : public ClientBridge {
public:
    // Holds both kinds of call in order, while rects and images get one entry per push. Their
    // indexes match each other but not those of calls.
    std::vector<QString> calls;
    std::vector<QRect> rects;
    std::vector<QImage> images;
    void pushInk(const QRect &rect, const QImage &image, bool transparent) override
    {
        calls.push_back(transparent ? "push transparent" : "push");
        rects.push_back(rect);
        images.push_back(image);
    }
    void setInking(bool on) override { calls.push_back(on ? "inking on" : "inking off"); }
};

TEST(FastInk, EachNewSegmentIsPushedInSceneCoordinatesBetweenInkingOnAndOff)
{
    // Creating the bridge is enough for the canvas to find it through ClientBridge::instance. It
    // is declared before the scene and so outlives it.
    RecordingBridge bridge;
    TempDir dir;
    CanvasScene scene({300, 300});
    // The window has to hold the 300 x 300 item at its offset. The offset makes item and scene
    // coordinates differ, so a push in item coordinates would be noticed.
    scene.window.resize(400, 400);
    scene.canvas->setPosition({50, 30});
    ASSERT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {blankPage({300, 300})})));
    const QPointF offset(50, 30);
    vesk::testing::stroke(scene.window, {QPointF(40, 100) + offset, QPointF(120, 100) + offset, QPointF(200, 100) + offset});
    ASSERT_GE(bridge.calls.size(), 4u);
    EXPECT_EQ(bridge.calls.front(), "inking on");
    EXPECT_EQ(bridge.calls.back(), "inking off");
    // The calls between the first and the last must all be opaque pushes. Writing i + 1 < size
    // avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < bridge.calls.size(); ++i)
        EXPECT_EQ(bridge.calls[i], "push");
    // The push of the last segment holds the ink at the pen's scene position.
    const QRect &last = bridge.rects.back();
    const QPoint pen = QPoint(200, 100) + offset.toPoint();
    // An ASSERT, because the pixel read below would be outside the image if the pen were not in
    // the pushed rectangle.
    ASSERT_TRUE(last.contains(pen));
    EXPECT_LT(qGray(bridge.images.back().pixel(pen - last.topLeft())), 80);
    EXPECT_EQ(bridge.images.back().format(), QImage::Format_RGB32);
}

TEST(Eraser, ThePensEraserEndErasesAtFullOpacityAndPushesNoInk)
{
    RecordingBridge bridge;
    Drawing d;
    // A low ink opacity, to show that the eraser does not take it over: at 0.3 it would leave ink
    // behind at the crossing.
    d.canvas().setInkOpacity(0.3);
    d.canvas().setSize(10);
    d.scene.draw({{40, 150}, {260, 150}});
    // Forgets the calls of the ink stroke, so the list checked below belongs to the eraser alone.
    bridge.calls.clear();
    // The right button stands for the eraser end; false means the event is not a touch.
    d.scene.draw({{150, 100}, {150, 200}}, {Qt::RightButton, false});
    // Inking is switched on for ink only, but the end of any stroke switches it off, hence the
    // single call.
    EXPECT_EQ(bridge.calls, std::vector<QString>{"inking off"});
    ASSERT_EQ(d.layer0().ops.size(), 2);
    const PageOp &eraser = d.layer0().ops.last();
    EXPECT_EQ(eraser.brush, "eraser");
    EXPECT_EQ(eraser.opacity, 1.0f);
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(150, 150)), 0);
    EXPECT_GT(qAlpha(d.layer0().image.pixel(60, 150)), 0);
}

// Samples every 5 pixels, as a pen reports them: the whole-stroke eraser
// looks for the points of strokes.
std::vector<QPointF> samples(QPointF a, QPointF b)
{
    std::vector<QPointF> points;
    // Both ends are included: 220 pixels make 44 steps and 45 points. The ends must be at least 5
    // pixels apart, or count is 0 and the division below breaks down.
    const int count = int(std::hypot(b.x() - a.x(), b.y() - a.y()) / 5);
    for (int i = 0; i <= count; ++i)
        points.push_back(a + (b - a) * (double(i) / count));
    return points;
}

TEST(Eraser, AWholeStrokeGestureErasesEveryStrokeItMeetsInOneUndo)
{
    Drawing d;
    d.scene.draw(samples({40, 100}, {260, 100}));
    d.scene.draw(samples({40, 200}, {260, 200}));
    d.scene.draw(samples({40, 280}, {260, 280}));  // not reached
    const QImage before = d.layer0().image.copy();
    d.canvas().setEraseStrokes(true);
    QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);

    // The path runs down x = 150 from 80 to 220. It meets the strokes at 100 and 200 and ends 60
    // pixels short of the one at 280.
    d.scene.draw(samples({150, 80}, {150, 220}), {Qt::RightButton, false});
    ASSERT_EQ(d.layer0().ops.size(), 5);
    // Ops 3 and 4 are the erasers for ops 0 and 1, which stay in the list. Each eraser follows its
    // stroke point by point, hence the equal sizes.
    for (int i : {3, 4}) {
        EXPECT_EQ(d.layer0().ops[i].brush, "eraser");
        EXPECT_EQ(d.layer0().ops[i].points.size(), d.layer0().ops[i - 3].points.size());
    }
    // x = 60 is 90 pixels from the gesture, so an empty pixel there shows that the whole stroke
    // went and not just the crossing.
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(60, 100)), 0);
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(60, 200)), 0);
    EXPECT_GT(qAlpha(d.layer0().image.pixel(60, 280)), 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, rebuilt(d.canvas().currentPage(), 0)), 0);

    // One call takes back both erasers, as their undo steps share a group.
    d.canvas().undo();
    EXPECT_EQ(d.layer0().ops.size(), 3);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, before), 0);

    // Ends 60 pixels above the first stroke. The gesture adds no op and reports that nothing was
    // there.
    d.scene.draw({{150, 20}, {150, 40}}, {Qt::RightButton, false});
    EXPECT_EQ(d.layer0().ops.size(), 3);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Nothing to erase there");
}

// Zigzags 100 pixels wide, moving down half a pixel a point, so 14 points cover just 6.5 pixels in
// height.
std::vector<QPointF> scribble(int count, QPointF at)
{
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.push_back(at + QPointF(i % 2 ? 100 : 0, i * 0.5));
    return points;
}

TEST(ScratchOut, AScribbleOverAStrokeErasesItAndLeavesNoInkOfItsOwn)
{
    // 14 and 13 points lie on either side of the least number that counts as a scratch. The last
    // case scribbles over nothing.
    struct Case {
        const char *name;
        int points;
        bool overStroke;
        bool scratched;
    } cases[] = {{"14 points over a stroke", 14, true, true},
                 {"13 points never", 13, true, false},
                 {"over empty paper it is ink", 14, false, false}};
    for (const Case &c : cases) {
        Drawing d;
        d.canvas().setScratchErase(true);
        // Two points are enough here, since the scribble starts right on the first of them.
        if (c.overStroke)
            d.scene.draw({{100, 100}, {200, 105}});
        const int opsBefore = int(d.layer0().ops.size());
        QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);
        d.scene.draw(scribble(c.points, {100, 100}));
        const QList<PageOp> &ops = d.layer0().ops;
        if (c.scratched) {
            // One op more in both outcomes: the eraser for the stroke when scratched, the scribble
            // itself when not.
            ASSERT_EQ(ops.size(), opsBefore + 1) << c.name;
            EXPECT_EQ(ops.last().brush, "eraser") << c.name;
            ASSERT_EQ(messages.count(), 1) << c.name;
            EXPECT_EQ(messages[0][0].toString(), "Scratched out");
            EXPECT_FALSE(hasInk(d.layer0().image)) << c.name;
        } else {
            ASSERT_EQ(ops.size(), opsBefore + 1) << c.name;
            EXPECT_EQ(ops.last().brush, "ink") << c.name;
            EXPECT_EQ(messages.count(), 0) << c.name;
        }
        // Also covers the scribble over empty paper, whose pixels may be taken off the layer and
        // painted again before it is kept as ink.
        EXPECT_EQ(maxChannelDifference(d.layer0().image, rebuilt(d.canvas().currentPage(), 0)), 0) << c.name;
    }
}

TEST(Fingers, AreRefusedWhileThePenDrawsAndWithoutTouchGestures)
{
    Drawing d;
    // Touch gestures have not been switched on yet, so the finger is refused and leaves no op.
    vesk::testing::press(d.scene.window, {40, 40}, {Qt::LeftButton, true});
    vesk::testing::release(d.scene.window, {40, 40}, {Qt::LeftButton, true});
    EXPECT_EQ(d.layer0().ops.size(), 0);

    // With gestures allowed, the hand below can only be refused because the pen is drawing.
    d.canvas().setTouchGestures(true);
    vesk::testing::press(d.scene.window, {40, 40});
    vesk::testing::move(d.scene.window, {100, 40});
    vesk::testing::press(d.scene.window, {200, 200}, {Qt::LeftButton, true});  // a hand lands
    vesk::testing::move(d.scene.window, {220, 220}, {Qt::LeftButton, true});
    vesk::testing::move(d.scene.window, {160, 40});
    vesk::testing::release(d.scene.window, {160, 40});
    ASSERT_EQ(d.layer0().ops.size(), 1);
    // The hand's positions are at y = 200 and 220. One of them in the stroke would break the
    // straight line at 40.
    for (const InkPoint &p : d.layer0().ops.first().points)
        EXPECT_EQ(p.y, 40.0f);
}

TEST(PageStrokesOfTheItem, ReadTheShownPageAndOthersFromTheirFiles)
{
    NotebookPage second = blankPage({300, 300});
    addOp(second, 0, strokeOp("ink", 4, line({10, 10}, {100, 10}, 1)));
    TempDir dir;
    CanvasScene scene({300, 300});
    ASSERT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {blankPage({300, 300}), second})));
    // Drawn on page 0 after opening, so the strokes of that page have to come from memory, and
    // those of page 1 from its file.
    scene.draw({{40, 100}, {200, 100}});
    EXPECT_EQ(scene.canvas->pageStrokes(0).size(), 1);
    ASSERT_EQ(scene.canvas->pageStrokes(1).size(), 1);
    // A stroke comes as one flat list with two numbers a point: 23 points make 46 entries.
    EXPECT_EQ(scene.canvas->pageStrokes(1)[0].toList().size(), 2 * 23);
    EXPECT_TRUE(scene.canvas->pageStrokes(2).isEmpty());
    EXPECT_TRUE(scene.canvas->pageStrokes(-1).isEmpty());
}

}  // namespace
