// What shapes a stroke on the drawing item: the shape tool, snapping to a
// recognised figure, the ruler, the perspective aid, and the fill and
// colour-picking taps.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/shape_builder.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::TempDir;
namespace mouse = vesk::testing;

// A page shown at scale 1: page points are item points.
struct Drawing {
    // Declared before the scene, so it is destroyed after it and the notebook's folder outlives
    // the canvas.
    TempDir dir;
    CanvasScene scene;
    // The page goes through a file and is opened by the canvas, so the drawing starts from a
    // loaded notebook rather than one built in memory.
    explicit Drawing(NotebookPage page = blankPage({300, 300})) : scene(page.size)
    {
        EXPECT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {page})));
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    const PageLayer &layer0() { return canvas().currentPage().layers.at(0); }
    // Rebuilds the layer's raster on a copy of the page. Comparing it with the live layer shows
    // that the recorded ops reproduce what was painted on the screen.
    QImage rebuilt()
    {
        NotebookPage copy = canvas().currentPage();
        rebuildLayer(copy, 0);
        return copy.layers.at(0).image;
    }
};

// Bounds of the points alone; the brush width is not included, so a level line has height 0.
QRectF boxOf(const PageOp &op)
{
    QPolygonF points;
    for (const InkPoint &p : op.points)
        points << QPointF(p.x, p.y);
    return points.boundingRect();
}

struct ShapeCase {
    const char *what;
    const char *kind;
    bool fill;
    const char *brush;
    // For a stroke these are the ends of the drag, while box is what the figure should span; the
    // two differ for squares and circles.
    QPointF from, to;
    int ops;          // 0: nothing left
    quint32 opKind;
    QRectF box;       // of a stroke's points
};

class ShapeTool : public ::testing::TestWithParam<ShapeCase> {};

// Each drag must leave either nothing, an outline stroke or a fill. Beyond its geometry, the op
// must rebuild to the same pixels, and undo must bring back the exact layer from before.
TEST_P(ShapeTool, LeavesTheFigureItsDragDescribes)
{
    const ShapeCase &c = GetParam();
    Drawing d;
    d.canvas().setTool("shape");
    d.canvas().setShapeKind(c.kind);
    d.canvas().setShapeFill(c.fill);
    d.canvas().setBrush(c.brush);
    const QImage before = d.layer0().image.copy();
    // The start followed by four even moves, the last exactly on the end point. A tap sends five
    // equal points.
    std::vector<QPointF> path{c.from};
    for (int i = 1; i <= 4; ++i)
        path.push_back(c.from + (c.to - c.from) * (i / 4.0));
    d.scene.draw(path);
    // Asserted, not just expected, because the lines below read the first op.
    ASSERT_EQ(d.layer0().ops.size(), c.ops);
    EXPECT_EQ(d.canvas().canUndo(), c.ops > 0);
    if (c.ops == 0) {
        // Dropped figures must also take their preview off the layer.
        EXPECT_EQ(maxChannelDifference(d.layer0().image, before), 0);
        return;
    }
    const PageOp &op = d.layer0().ops.first();
    EXPECT_EQ(op.kind, c.opKind);
    if (op.kind == PageOp::Stroke) {
        const QRectF box = boxOf(op);
        EXPECT_NEAR(box.left(), c.box.left(), 0.01);
        EXPECT_NEAR(box.top(), c.box.top(), 0.01);
        EXPECT_NEAR(box.width(), c.box.width(), 0.01);
        EXPECT_NEAR(box.height(), c.box.height(), 0.01);
        // Mouse pressure must not leak in: a figure carries the same fixed pressure at each of its
        // points.
        for (const InkPoint &p : op.points)
            EXPECT_FLOAT_EQ(p.pressure, 0.75f);
        EXPECT_EQ(op.brush, QString(c.brush));
    } else {
        EXPECT_TRUE(op.asset.startsWith("shape-"));
        // The asset name ends in the op's own number, which ties the image to its op.
        EXPECT_TRUE(op.asset.endsWith(QStringLiteral("-%1.png").arg(op.n)));
        EXPECT_EQ(op.image.format(), QImage::Format_Alpha8);
        // Filled inside, not outside.
        EXPECT_EQ(d.layer0().image.pixelColor(c.box.center().toPoint()), QColor(Qt::black));
        // The pixel (5, 5) lies outside the figures that get filled, so a mask that spilled over
        // the page would show here.
        EXPECT_EQ(qAlpha(d.layer0().image.pixel(5, 5)), 0);
    }
    EXPECT_EQ(maxChannelDifference(d.layer0().image, d.rebuilt()), 0);
    d.canvas().undo();
    EXPECT_EQ(maxChannelDifference(d.layer0().image, before), 0);
}

// Square and circle take the longer side of the drag: 50 x 20 gives a box of 50 x 50, and going
// from (100, 100) to (60, 80) gives 40 x 40 growing up and left. The 5 x 5 drag adds up to 10,
// under the limit of 12. A line is not closed and the eraser doesn't fill, so both stay strokes
// with filling on.
INSTANTIATE_TEST_SUITE_P(
    Figures, ShapeTool,
    ::testing::Values(ShapeCase{"tap", "rect", false, "ink", {100, 100}, {100, 100}, 0, 0, {}},
                      ShapeCase{"5 x 5", "rect", false, "ink", {100, 100}, {105, 105}, 0, 0, {}},
                      ShapeCase{"20 x 0 line", "line", false, "ink", {100, 100}, {120, 100}, 1, PageOp::Stroke, {100, 100, 20, 0}},
                      ShapeCase{"square", "square", false, "ink", {100, 100}, {150, 120}, 1, PageOp::Stroke, {100, 100, 50, 50}},
                      ShapeCase{"circle", "circle", false, "pencil", {100, 100}, {60, 80}, 1, PageOp::Stroke, {60, 60, 40, 40}},
                      ShapeCase{"filled line", "line", true, "ink", {100, 100}, {200, 150}, 1, PageOp::Stroke, {100, 100, 100, 50}},
                      ShapeCase{"filled ellipse", "ellipse", true, "ink", {60, 100}, {240, 200}, 1, PageOp::Fill, {60, 100, 180, 100}},
                      ShapeCase{"filled, marker", "rect", true, "marker", {60, 100}, {240, 200}, 1, PageOp::Fill, {60, 100, 180, 100}},
                      ShapeCase{"eraser not filled", "rect", true, "eraser", {60, 100}, {240, 200}, 1, PageOp::Stroke, {60, 100, 180, 100}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so "5 x 5" becomes "5_x_5".
        // The cast keeps isalnum defined for negative chars.
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The drag covers 20 to 60 both ways. Mirrored about the page's middle, x = 150, its centre at 40
// lands on 260. Both must be filled by a single op, and the gap between them at 150 must stay
// empty.
TEST(ShapeTool, AFilledShapeTakesEverySymmetryCopy)
{
    Drawing d;
    d.canvas().setTool("shape");
    d.canvas().setShapeFill(true);
    d.canvas().setSymmetry(1);
    d.scene.draw({{20, 20}, {40, 40}, {60, 60}});
    ASSERT_EQ(d.layer0().ops.size(), 1);
    EXPECT_EQ(d.layer0().image.pixelColor(40, 40), QColor(Qt::black));
    EXPECT_EQ(d.layer0().image.pixelColor(260, 40), QColor(Qt::black));
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(150, 40)), 0);
}

// A hand-drawn circle about (150, 150) of radius 60, a little wobbly.
std::vector<QPointF> freehandCircle()
{
    std::vector<QPointF> points;
    // Step 48 is a full turn, so the last point falls back on the first and the circle is closed.
    for (int i = 0; i <= 48; ++i) {
        const double a = 2 * std::numbers::pi * i / 48;
        // Five gentle waves, taking the radius between 58 and 62.
        const double r = 60 + 2 * std::sin(5 * a);
        points.push_back({150 + r * std::cos(a), 150 + r * std::sin(a)});
    }
    return points;
}

// The button stays down through the wait, so the snap can only come from the hold timer and not
// from lifting the pen.
TEST(Snapping, APenRestingOnAStrokeSnapsItAndTheRestIsIgnored)
{
    Drawing d;
    QSignalSpy snapped(&d.canvas(), &DrawingCanvas::shapeSnapped);
    const auto points = freehandCircle();
    mouse::press(d.scene.window, points.front());
    for (size_t i = 1; i < points.size(); ++i)
        mouse::move(d.scene.window, points[i]);
    QTest::qWait(800);
    ASSERT_EQ(snapped.count(), 1);
    EXPECT_EQ(snapped.first().first().toString(), "circle");
    // Far outside the circle, whose right side is near 210. Had this move been added to the
    // stroke, the box would reach 280 and fail the limit of 230 below.
    mouse::move(d.scene.window, {280, 280});
    mouse::release(d.scene.window, {280, 280});
    ASSERT_EQ(d.layer0().ops.size(), 1);
    const QRectF box = boxOf(d.layer0().ops.first());
    EXPECT_LT(box.right(), 230);
    EXPECT_NEAR(box.center().x(), 150, 3);
    // Equal sides tell a true circle from an ellipse fitted to the wobble.
    EXPECT_NEAR(box.width(), box.height(), 3);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, d.rebuilt()), 0);
}

// The same stroke is drawn with the setting on and off. Either way it leaves one op; only the
// shape of its points differs.
TEST(Snapping, ShapesOnSnapsAStrokeWhenThePenLifts)
{
    struct Case {
        bool shapes;
        int snaps;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case &c : cases) {
        Drawing d;
        d.canvas().setShapes(c.shapes);
        QSignalSpy snapped(&d.canvas(), &DrawingCanvas::shapeSnapped);
        d.scene.draw(freehandCircle());
        EXPECT_EQ(snapped.count(), c.snaps);
        ASSERT_EQ(d.layer0().ops.size(), 1);
        // The recognised figure is smooth; the freehand circle's radius
        // wobbles by 4.
        double lo = 1e9, hi = 0;
        for (const InkPoint &p : d.layer0().ops.first().points) {
            const double r = std::hypot(p.x - 150, p.y - 150);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        // The limit of 3 lies between a smooth circle, whose spread is near 0, and the freehand
        // one with 4, so the comparison must come out true exactly when shapes are on.
        EXPECT_EQ(hi - lo < 3, c.shapes) << hi - lo;
    }
}

// The ruler lies level through (300, 300) with its edges 45 above and below. A captured stroke
// runs half a brush width outside the edge, so its ink touches the ruler without covering it.
// Starts 50 away are 5 from an edge and get caught; one 200 away is 155 from it and stays free.
TEST(Ruler, StrokesStartingNearItFollowTheEdge)
{
    // Full pressure, as captureRuler measures the brush.
    const double w = brushWidth("ink", 4, 1);
    struct Case {
        const char *what;
        QPointF start;
        bool locked;
        double y;
    } cases[] = {
        {"50 below", {200, 350}, true, 300 + 45 + w / 2},
        {"50 above", {200, 250}, true, 300 - 45 - w / 2},
        {"200 away", {200, 500}, false, 0},
    };
    for (const Case &c : cases) {
        Drawing d(blankPage({600, 600}));
        d.canvas().setRuler(true);
        EXPECT_EQ(d.canvas().rulerPosition(), QPointF(300, 300));
        // The hand wavers by up to 12 in y, which the lock must flatten completely.
        d.scene.draw({c.start, c.start + QPointF(60, 8), c.start + QPointF(120, -5), c.start + QPointF(200, 12)});
        ASSERT_EQ(d.layer0().ops.size(), 1);
        const auto &points = d.layer0().ops.first().points;
        bool allOnEdge = true;
        for (const InkPoint &p : points)
            allOnEdge = allOnEdge && std::abs(p.y - c.y) < 1e-3;
        EXPECT_EQ(allOnEdge, c.locked) << c.what;
        // Projecting onto a level line leaves x alone, so locked and free strokes both end 200
        // further right.
        EXPECT_NEAR(points.last().x, c.start.x() + 200, 1e-3) << c.what;
    }
}

// The drags run 5 degrees above level, 15 units a step. The second move is 30 from the start, past
// the 24 that triggers the lock, so checking all points also proves that the early ones were moved
// onto the line.
TEST(Perspective, StrokesFollowTheChosenDirection)
{
    const double off = 5 * std::numbers::pi / 180;
    auto drawAt = [&](Drawing &d, QPointF from) {
        std::vector<QPointF> path;
        for (int i = 0; i <= 10; ++i)
            path.push_back(from + 15.0 * i * QPointF(std::cos(off), -std::sin(off)));
        d.scene.draw(path);
        return d.layer0().ops.last().points;
    };
    {
        Drawing d(blankPage({600, 600}));
        d.canvas().setPerspective(1);
        EXPECT_EQ(d.canvas().vanishingPoint(0), QPointF(300, 600 * 0.38));
        // With one vanishing point, level is far closer to the drag than the line to (300, 228),
        // so y stays at 500 throughout.
        for (const InkPoint &p : drawAt(d, {100, 500}))
            EXPECT_FLOAT_EQ(p.y, 500) << p.x;
    }
    {
        Drawing d(blankPage({600, 600}));
        d.canvas().setPerspective(2);
        const QPointF v2 = d.canvas().vanishingPoint(1);
        EXPECT_EQ(v2, QPointF(564, 228));
        const auto points = drawAt(d, {300, 500});
        // Unit vector from the start towards the right-hand point, which is 264 across and 272 up.
        const QPointF dir = (v2 - QPointF(300, 500)) / std::hypot(264, 272);
        for (const InkPoint &p : points) {
            const QPointF r = QPointF(p.x, p.y) - QPointF(300, 500);
            // The cross product with a unit vector is the distance from the line to the vanishing
            // point.
            EXPECT_NEAR(r.x() * dir.y() - r.y() * dir.x(), 0, 1e-2);
        }
        // Along that line the 150 long drag rises by about 81, to y near 419. Unlocked it would
        // rise by only 13.
        EXPECT_LT(points.last().y, 450);
    }
    {
        // Off: the stroke is as drawn.
        Drawing d(blankPage({600, 600}));
        d.canvas().setPerspective(1);
        d.canvas().setPerspectiveSnap(false);
        // Unlocked, ten steps of 15 at 5 degrees rise by about 13, ending near 487.
        EXPECT_LT(drawAt(d, {100, 500}).last().y, 490);
    }
}

// On a 600 page the left point is at 600 x 0.06 = 36 and 600 x 0.38 = 228. The second call, made
// at zoom 2, must not add a message.
TEST(Perspective, ModesPlaceThePointsAndHintOnlyUnzoomed)
{
    Drawing d(blankPage({600, 600}));
    QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);
    d.canvas().setPerspective(5);
    EXPECT_EQ(d.canvas().perspective(), 2);
    EXPECT_EQ(d.canvas().vanishingPoint(0), QPointF(36, 228));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.first().first().toString(), "Drag the blue dots to move the vanishing points");
    d.canvas().zoomTo(2);
    d.canvas().setPerspective(2);
    EXPECT_EQ(messages.count(), 1);
    d.canvas().setPerspective(-3);
    EXPECT_EQ(d.canvas().perspective(), 0);
}

// The outline is an op already on the page, so the fill is the second op, and undo must remove the
// fill but leave the outline.
TEST(FillTool, FillsTheRegionUnderThePenOnTheCurrentLayer)
{
    NotebookPage page = blankPage({300, 300});
    PageOp box = strokeOp("ink", 4, {});
    // The first corner is repeated at the end to close the box; an open side would let the fill
    // run out over the page.
    for (QPointF p : {QPointF(50, 50), QPointF(250, 50), QPointF(250, 250), QPointF(50, 250), QPointF(50, 50)})
        box.points.append({float(p.x()), float(p.y()), 1});
    addOp(page, 0, box);
    Drawing d(page);
    d.canvas().setTool("fill");
    d.canvas().setColor(QColor(0, 0, 255));
    const QImage before = d.layer0().image.copy();
    d.scene.draw({{150, 150}});
    ASSERT_EQ(d.layer0().ops.size(), 2);
    const PageOp &fill = d.layer0().ops.last();
    EXPECT_EQ(fill.kind, PageOp::Fill);
    EXPECT_TRUE(fill.asset.startsWith("fill-"));
    EXPECT_EQ(d.layer0().image.pixelColor(150, 150), QColor(0, 0, 255));
    // A point outside the box, which would be blue if the fill had leaked.
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(20, 20)), 0);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, d.rebuilt()), 0);
    d.canvas().undo();
    EXPECT_EQ(maxChannelDifference(d.layer0().image, before), 0);
}

// Two bands 30 wide, centred on y = 100 and y = 200, are probed at their middles, and the third
// tap lands on bare paper between them.
TEST(PickTool, ReportsTheVisibleColourAndChangesNothing)
{
    NotebookPage page = blankPage({300, 300});
    addOp(page, 0, strokeOp("ink", 30, line({20, 100}, {280, 100}, 1), QColor(200, 0, 0)));
    // Copying the first layer takes over its remaining settings; its ops and image are then
    // emptied to make a second, blank layer.
    page.layers.append(page.layers.at(0));
    page.layers[1].ops.clear();
    page.layers[1].image = blankLayerImage({300, 300});
    addOp(page, 1, strokeOp("ink", 30, line({20, 200}, {280, 200}, 1), QColor(0, 0, 200)));
    page.layers[1].visible = false;
    Drawing d(page);
    d.canvas().setTool("pick");
    QSignalSpy picked(&d.canvas(), &DrawingCanvas::colourPicked);
    for (QPointF p : {QPointF(150, 100), QPointF(150, 200), QPointF(150, 150)})
        d.scene.draw({p});
    ASSERT_EQ(picked.count(), 3);
    EXPECT_EQ(picked.at(0).first().value<QColor>(), QColor(200, 0, 0));
    EXPECT_EQ(picked.at(1).first().value<QColor>(), QColor(Qt::white));  // the hidden layer's ink
    EXPECT_EQ(picked.at(2).first().value<QColor>(), QColor(Qt::white));
    // Picking only sends the signal: the canvas keeps its own black, and there is nothing to undo.
    EXPECT_EQ(d.canvas().color(), QColor(Qt::black));
    EXPECT_FALSE(d.canvas().canUndo());
}

}  // namespace
