// Layers of the drawing item and its undo history, with strokes drawn
// through the window as the pen draws them.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::TempDir;

// A notebook of one page of the item's size, so page and item pixels agree.
struct Drawing {
    // Declared before the scene and so destroyed after it: a dirty canvas saves itself when it
    // goes and still needs the folder.
    TempDir dir;
    CanvasScene scene{{200, 300}};
    explicit Drawing(NotebookPage page = blankPage({200, 300}))
    {
        EXPECT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {page})));
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    const PageLayer &layerAt(int i) { return canvas().currentPage().layers.at(i); }
    QStringList names()
    {
        QStringList names;
        for (const QVariant &l : canvas().layers())
            names << l.toMap()["name"].toString();
        return names;
    }
    void line(double y) { scene.draw({{20, y}, {100, y}, {180, y}}); }
};

// names must hold at least one entry. The further layers are copies of the first, each under its
// own name.
NotebookPage pageWithLayers(const QStringList &names)
{
    NotebookPage page = blankPage({200, 300});
    page.layers.first().name = names.first();
    for (qsizetype i = 1; i < names.size(); ++i) {
        PageLayer extra = page.layers.first();
        extra.name = names[i];
        page.layers.append(extra);
    }
    return page;
}

// Two layers make the numbering start at 3, which is taken, so 4 is used. Layer 0 is made current
// first because a page opens with its top layer current, and the new one has to land between the
// two.
TEST(Layers, ANewLayerTakesTheFirstFreeNumberAboveTheCurrentLayer)
{
    Drawing d(pageWithLayers({"Layer 1", "Layer 3"}));
    d.canvas().setCurrentLayer(0);
    QSignalSpy changed(&d.canvas(), &DrawingCanvas::layersChanged);
    d.canvas().addLayer();
    EXPECT_EQ(d.names(), (QStringList{"Layer 1", "Layer 4", "Layer 3"}));
    EXPECT_EQ(d.canvas().currentLayer(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(d.canvas().isDirty());
    const QVariantMap added = d.canvas().layers()[1].toMap();
    EXPECT_EQ(added["visible"], true);
    EXPECT_EQ(added["ops"], 0);
    EXPECT_FLOAT_EQ(added["opacity"].toFloat(), 1);
}

// The refusal comes before any change: the count stays at six, and the message is the one trace.
TEST(Layers, SixAtMost)
{
    Drawing d(pageWithLayers({"a", "b", "c", "d", "e", "f"}));
    QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);
    d.canvas().addLayer();
    EXPECT_EQ(d.canvas().layers().size(), 6);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Six layers at most");
}

TEST(Layers, DeletingKeepsAtLeastOneAndTheSameLayerCurrent)
{
    Drawing d(pageWithLayers({"a", "b", "c"}));
    d.canvas().setCurrentLayer(2);
    d.canvas().deleteLayer(0);
    EXPECT_EQ(d.names(), (QStringList{"b", "c"}));
    EXPECT_EQ(d.canvas().currentLayer(), 1);  // still "c"
    d.canvas().deleteLayer(5);
    d.canvas().deleteLayer(-1);
    EXPECT_EQ(d.names(), (QStringList{"b", "c"}));
    // Deleting the current top layer makes b current; deleting b empties the list, and a fresh
    // Layer 1 takes its place.
    d.canvas().deleteLayer(1);
    d.canvas().deleteLayer(0);
    EXPECT_EQ(d.names(), QStringList{"Layer 1"});
    EXPECT_EQ(d.canvas().currentLayer(), 0);
}

TEST(Layers, MovingSwapsTwoLayersAndFollowsTheCurrentOne)
{
    Drawing d(pageWithLayers({"a", "b", "c"}));
    d.canvas().setCurrentLayer(0);
    d.canvas().moveLayer(0, 2);
    EXPECT_EQ(d.names(), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(d.canvas().currentLayer(), 2);
    d.canvas().moveLayer(2, 1);  // outside: nothing
    // Swaps b and a. The current layer is a, at index 2, and the current index follows it to 1.
    d.canvas().moveLayer(1, 1);
    EXPECT_EQ(d.names(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(d.canvas().currentLayer(), 1);
}

// NaN fails both comparisons in setLayerOpacity and so ends at 0.05, as 0 and -3 do.
TEST(Layers, OpacityStaysWithinItsRange)
{
    Drawing d;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double asked;
        float stored;
    } cases[] = {{0, 0.05f}, {2, 1}, {0.5, 0.5f}, {0.05, 0.05f}, {-3, 0.05f}, {nan, 0.05f}};
    for (const auto &c : cases) {
        d.canvas().setLayerOpacity(0, c.asked);
        EXPECT_FLOAT_EQ(d.layerAt(0).opacity, c.stored) << c.asked;
    }
}

TEST(Layers, MergingAHiddenLayerKeepsItsDrawingAsAnInvisiblePicture)
{
    Drawing d(pageWithLayers({"bottom", "top"}));
    // The top layer is current after opening, so the line goes there and the bottom layer gets no
    // op.
    d.line(100);
    d.canvas().setLayerVisible(1, false);
    const QImage bottomBefore = d.layerAt(0).image;
    // Layer 0 has no layer below it, so this call is ignored.
    d.canvas().mergeDown(0);
    EXPECT_EQ(d.canvas().layers().size(), 2);
    d.canvas().mergeDown(1);
    ASSERT_EQ(d.names(), QStringList{"bottom"});
    EXPECT_EQ(d.canvas().currentLayer(), 0);
    ASSERT_EQ(d.layerAt(0).ops.size(), 1);
    const PageOp &merged = d.layerAt(0).ops.first();
    EXPECT_EQ(merged.kind, quint32(PageOp::Picture));
    EXPECT_EQ(merged.opacity, 0.0f);
    EXPECT_TRUE(merged.asset.startsWith("merged-"));
    EXPECT_TRUE(merged.asset.endsWith(QStringLiteral("-%1.png").arg(merged.n)));
    // At opacity 0 the picture joins the ops without changing a pixel.
    EXPECT_EQ(maxChannelDifference(d.layerAt(0).image, bottomBefore), 0);
    EXPECT_FALSE(d.canvas().canUndo());
}

TEST(Undo, UndoThenRedoGivesBackTheSamePixelsAndTheOpLast)
{
    Drawing d;
    d.line(50);
    const QImage blankAfterFirst = d.layerAt(0).image.copy();
    // This stroke runs down x = 100 across the line at y = 50, so undo has to bring back the first
    // line's pixels there, not just clear its own.
    d.scene.draw({{100, 20}, {100, 150}, {120, 280}});
    const QImage drawn = d.layerAt(0).image.copy();
    const qint32 n = d.layerAt(0).ops.last().n;

    d.canvas().undo();
    EXPECT_EQ(maxChannelDifference(d.layerAt(0).image, blankAfterFirst), 0);
    EXPECT_EQ(d.layerAt(0).ops.size(), 1);
    EXPECT_TRUE(d.canvas().canRedo());
    d.canvas().redo();
    EXPECT_EQ(maxChannelDifference(d.layerAt(0).image, drawn), 0);
    ASSERT_EQ(d.layerAt(0).ops.size(), 2);
    // redo appends the stored op with its old number instead of making a new one.
    EXPECT_EQ(d.layerAt(0).ops.last().n, n);
    EXPECT_FALSE(d.canvas().canRedo());

    d.canvas().undo();
    d.line(200);
    EXPECT_FALSE(d.canvas().canRedo());  // a new stroke ends what could be redone
}

TEST(Undo, SixtyStepsAreKept)
{
    Drawing d;
    // The 61 strokes lie 4.5 apart, from y = 4 to y = 274, and so fit on the page of 300. The step
    // of the last pushes out that of the first, whose op is the one left at the end.
    for (int i = 0; i < 61; ++i)
        d.scene.draw({{10, 4.0 + i * 4.5}, {190, 4.0 + i * 4.5}});
    int undone = 0;
    // The bound of 100 ends the loop should canUndo stay true.
    while (d.canvas().canUndo() && undone < 100) {
        d.canvas().undo();
        ++undone;
    }
    EXPECT_EQ(undone, 60);
    EXPECT_EQ(d.layerAt(0).ops.size(), 1);
}

TEST(Undo, NothingHappensWhileThePenIsDown)
{
    Drawing d;
    d.line(50);
    vesk::testing::press(d.scene.window, {20, 150});
    vesk::testing::move(d.scene.window, {80, 150});
    d.canvas().undo();
    // undo returns at once while penDown is set. The stroke in progress is not among the ops yet;
    // the release below makes it the second.
    EXPECT_EQ(d.layerAt(0).ops.size(), 1);
    EXPECT_FALSE(d.canvas().save());  // nor is a half stroke saved
    vesk::testing::release(d.scene.window, {120, 150});
    EXPECT_EQ(d.layerAt(0).ops.size(), 2);
    d.canvas().undo();
    EXPECT_EQ(d.layerAt(0).ops.size(), 1);
}

TEST(Undo, LayerChangesEmptyTheHistoriesAndVisibilityDoesNot)
{
    Drawing d(pageWithLayers({"a", "b"}));
    d.line(50);
    d.canvas().setLayerVisible(0, false);
    d.canvas().setLayerOpacity(0, 0.5);
    // Visibility, opacity and the choice of the current layer leave the indices in the undo steps
    // valid. Moving layer 0 up does not, so that empties the histories.
    d.canvas().setCurrentLayer(0);
    EXPECT_TRUE(d.canvas().canUndo());
    d.canvas().moveLayer(0, 1);
    EXPECT_FALSE(d.canvas().canUndo());
}

}  // namespace
