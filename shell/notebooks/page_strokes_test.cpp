// A page's handwriting as point lists: erasers cut the strokes before them
// on their own layer; hidden layers and other ops are not handwriting.
#include <gtest/gtest.h>

#include "shell/notebooks/page_strokes.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

// A stroke is a flat list of x, y pairs, so the count of numbers is halved.
int pointsOf(const QVariant &stroke) { return int(stroke.toList().size() / 2); }

// The pen points lie 4 pixels apart from x = 20 to 380, and the eraser runs down x = 200, so the
// points near 200 go and both ends stay.
TEST(PageStrokes, AnEraserAcrossTheMiddleLeavesTwoStrokes)
{
    NotebookPage page = blankPage({400, 400});
    addOp(page, 0, strokeOp("ink", 4, line({20, 200}, {380, 200}, 1, 4)));
    addOp(page, 0, strokeOp("eraser", 10, line({200, 150}, {200, 250}, 1, 4)));
    const QVariantList strokes = pageStrokes(page);
    ASSERT_EQ(strokes.size(), 2);
    const QVariantList left = strokes[0].toList();
    const QVariantList right = strokes[1].toList();
    EXPECT_DOUBLE_EQ(left[0].toDouble(), 20);
    // The last pair starts at size - 2, so this is the x of the left piece's last point.
    EXPECT_LT(left[left.size() - 2].toDouble(), 200);
    EXPECT_GT(right[0].toDouble(), 200);
    EXPECT_DOUBLE_EQ(right[right.size() - 2].toDouble(), 380);
}

TEST(PageStrokes, OnlyVisibleLayersAndOnlyStrokesBeforeTheEraserCount)
{
    NotebookPage page = blankPage({400, 400});
    // The copy is taken while the first layer has no ops, so both layers start out empty.
    page.layers.append(page.layers.first());
    addOp(page, 0, strokeOp("ink", 4, line({20, 100}, {380, 100}, 1)));
    addOp(page, 1, strokeOp("Big Eraser", 30, line({20, 100}, {380, 100}, 1)));  // another layer: no effect
    // Drawn after the eraser on the same layer, so it is added once the cutting is over and stays
    // whole.
    addOp(page, 1, strokeOp("pencil", 4, line({20, 300}, {380, 300}, 1)));
    PageOp fill;
    fill.kind = PageOp::Fill;
    addOp(page, 1, fill);
    QVariantList strokes = pageStrokes(page);
    ASSERT_EQ(strokes.size(), 2);
    // 360 pixels at 4 apart make 91 points, so the ink stroke has lost none to the eraser lying
    // right over it on the other layer.
    EXPECT_EQ(pointsOf(strokes[0]), 91);
    EXPECT_EQ(strokes[1].toList()[1].toDouble(), 300);

    page.layers[1].visible = false;
    strokes = pageStrokes(page);
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(strokes[0].toList()[1].toDouble(), 100);
}

TEST(PageStrokes, RunsCutDownToOnePointAreDropped)
{
    NotebookPage page = blankPage({400, 400});
    addOp(page, 0, strokeOp("ink", 4, {filePoint(100, 100, 1), filePoint(200, 100, 1), filePoint(300, 100, 1)}));
    // The middle point is at distance 0 from the eraser and is removed, which splits the run.
    addOp(page, 0, strokeOp("eraser", 10, {filePoint(200, 100, 1)}));
    // Each side keeps a single point: nothing is left to read.
    EXPECT_TRUE(pageStrokes(page).isEmpty());
}

}  // namespace
