// The pending selection of the drawing item: lasso pixels and floating
// pictures, moved, copied, recoloured, committed as one undoable op or
// dropped without a trace.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::TempDir;

// A page with one thick stroke across (100, 100) .. (200, 100), shown at
// scale 1, so page points are item points.
NotebookPage inkedPage(QSize size = {300, 300})
{
    NotebookPage page = blankPage(size);
    addOp(page, 0, strokeOp("ink", 20, line({100, 100}, {200, 100}, 1)));
    return page;
}

// Each Drawing owns one freshly written and opened notebook, so cases in a loop can't see each
// other's ops or undo history. Members are destroyed in reverse order, so the canvas in scene goes
// before the folder it was opened from.
struct Drawing {
    TempDir dir;
    CanvasScene scene;
    explicit Drawing(NotebookPage page = inkedPage(), QSize item = {300, 300}) : scene(item)
    {
        // EXPECT is used because gtest's ASSERT macros return from the enclosing function, which a
        // constructor does not allow.
        EXPECT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("book")), {page})));
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
    // This is a reference into the live page, not a snapshot: a test that compares before and
    // after must take its own QImage first.
    const PageLayer &layer0() { return canvas().currentPage().layers.at(0); }
    const Selection &selection() { return canvas().pendingSelection(); }
    // A closed lasso around the rectangle, corners and a point between.
    void lasso(QRectF r)
    {
        // The six points below are enough for a selection, where four are not. The tool goes back
        // to "draw" afterwards while the selection stays pending, so a following drag() acts on
        // the selection under the ordinary drawing tool.
        canvas().setTool("lasso");
        scene.draw({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), (r.bottomLeft() + r.topLeft()) / 2,
                    r.topLeft() + QPointF(0, 1)});
        canvas().setTool("draw");
    }
    // The midpoint gives the gesture a move between press and release. A drag that starts inside a
    // pending selection moves it; one that starts on a handle scales or turns it.
    void drag(QPointF from, QPointF to) { scene.draw({from, (from + to) / 2, to}); }
};

QImage rebuilt(const NotebookPage &page, int i)
{
    // The rebuild runs on a copy, so the canvas keeps the image it painted live. Comparing the two
    // shows that the stored ops alone reproduce what the user saw.
    NotebookPage copy = page;
    rebuildLayer(copy, i);
    return copy.layers.at(i).image;
}

TEST(Lasso, SmallOrShortLassosSelectNothing)
{
    // The 19 and 20 pixel boxes differ in width alone, which pins the minimum side at 20. The last
    // case has a 40 x 40 box, large enough, so it can fail just through its point count: (92, 90)
    // is 2 pixels from the first point and is dropped.
    struct Case {
        const char *what;
        std::vector<QPointF> points;
        bool selects;
    } cases[] = {
        {"four points", {{90, 80}, {210, 80}, {210, 120}, {90, 120}}, false},
        {"box of 19 x 20", {{90, 90}, {109, 90}, {109, 110}, {90, 110}, {90, 100}, {95, 90}}, false},
        {"box of 20 x 20", {{90, 90}, {110, 90}, {110, 110}, {90, 110}, {90, 100}, {95, 90}}, true},
        {"points within 3 pixels dropped", {{90, 90}, {92, 90}, {93, 90}, {130, 90}, {130, 130}, {90, 130}}, false},
    };
    for (const Case &c : cases) {
        Drawing d;
        // Holding a second QImage is enough here: the data is shared until one side is written,
        // and the write then detaches.
        const QImage before = d.layer0().image;
        QSignalSpy changed(&d.canvas(), &DrawingCanvas::selectionChanged);
        d.canvas().setTool("lasso");
        d.scene.draw(c.points);
        EXPECT_EQ(d.canvas().selecting(), c.selects) << c.what;
        EXPECT_EQ(changed.count(), c.selects ? 1 : 0) << c.what;
        // The 20 x 20 box covers the start of the stroke at (100, 100), so a successful lasso must
        // change the layer image, and a refused one must leave it identical.
        EXPECT_EQ(d.layer0().image == before, !c.selects) << c.what;
        // Even the successful lasso adds no op and nothing to undo; a pending selection is not yet
        // part of the page's history.
        EXPECT_EQ(d.layer0().ops.size(), 1) << c.what;
        EXPECT_FALSE(d.canvas().canUndo()) << c.what;
    }
}

TEST(Lasso, LiftsThePixelsInsideAndLeavesTheOpsAlone)
{
    Drawing d;
    const QImage before = d.layer0().image;
    d.lasso({60, 60, 140, 80});
    ASSERT_TRUE(d.canvas().selecting());
    const Selection &s = d.selection();
    EXPECT_FALSE(s.floating);
    // The lasso box runs from 60 to 200 and from 60 to 140. One pixel of margin on each side gives
    // a corner of 59, 59 and a size of 140 + 2 by 80 + 2.
    EXPECT_EQ(s.sourceRect, QRect(59, 59, 142, 82));
    EXPECT_EQ(s.image.size(), s.sourceRect.size());
    // Selection pixels are counted from the corner of sourceRect, so page point (110, 100) is
    // image pixel (51, 41).
    EXPECT_EQ(qAlpha(s.image.pixel(110 - 59, 100 - 59)), 255);
    // Lifted: clear inside, untouched outside.
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(110, 100)), 0);
    // The stroke reaches past its end point at x = 200, beyond the lasso's right edge. Checking
    // first that there is ink at 204 keeps the next comparison from passing on two empty pixels.
    EXPECT_EQ(qAlpha(before.pixel(204, 100)), 255);
    EXPECT_EQ(d.layer0().image.pixel(204, 100), before.pixel(204, 100));
    EXPECT_FALSE(d.canvas().isDirty());
    EXPECT_FALSE(d.canvas().canUndo());
}

TEST(Lasso, MovedThenCancelledLeavesTheLayerAsItWas)
{
    Drawing d;
    const QImage before = d.layer0().image.copy();
    // Lifting has already cleared these pixels from the layer, so cancelling has to put them back,
    // not merely forget the move.
    d.lasso({60, 60, 140, 80});
    d.drag({110, 100}, {150, 200});
    // The transform holds the movement alone, 150 - 110 and 200 - 100; the place the pixels came
    // from stays in sourceRect.
    EXPECT_EQ(d.selection().transform, QTransform::fromTranslate(40, 100));
    // The spy is created after the drag so that it counts the refresh of the cancel and nothing
    // earlier.
    QSignalSpy refresh(&d.canvas(), &DrawingCanvas::needsCleanRefresh);
    d.canvas().cancelSelection();
    EXPECT_FALSE(d.canvas().selecting());
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, before), 0);
    EXPECT_EQ(d.layer0().ops.size(), 1);
    EXPECT_FALSE(d.canvas().canUndo());
    EXPECT_FALSE(d.canvas().isDirty());
}

TEST(Lasso, MovedThenCommittedIsOneCutOpThatUndoTakesBack)
{
    Drawing d;
    const QImage before = d.layer0().image.copy();
    d.lasso({60, 60, 140, 80});
    d.drag({110, 100}, {150, 200});
    d.canvas().commitSelection();
    ASSERT_EQ(d.layer0().ops.size(), 2);
    // This refers to an element of the live op list. It must not be read after undo() below, which
    // removes that op.
    const PageOp &cut = d.layer0().ops.last();
    EXPECT_EQ(cut.kind, PageOp::Cut);
    EXPECT_EQ(cut.flags, 0u);
    EXPECT_EQ(cut.transform, QTransform::fromTranslate(40, 100));
    EXPECT_EQ(cut.n, 2);
    // The same piece of ink is checked at both ends of the move: gone at (110, 100) and present 40
    // right and 100 down, at (150, 200).
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(110, 100)), 0);
    EXPECT_EQ(qAlpha(d.layer0().image.pixel(150, 200)), 255);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, rebuilt(d.canvas().currentPage(), 0)), 0);
    EXPECT_TRUE(d.canvas().isDirty());
    // One undo must take back both halves of the move, the cleared source and the moved pixels,
    // with no channel differing from the start.
    d.canvas().undo();
    EXPECT_EQ(d.layer0().ops.size(), 1);
    EXPECT_EQ(maxChannelDifference(d.layer0().image, before), 0);
    EXPECT_FALSE(d.canvas().canUndo());
}

TEST(Lasso, DeleteAndDuplicateBecomeCutOpsWithTheirFlags)
{
    // The expected flags tell how the source is treated: ClearOnly empties it, KeepOriginal leaves
    // it in place. An ordinary move has flags 0.
    struct Case {
        const char *what;
        std::function<void(DrawingCanvas &)> act;
        quint32 flags;
        QTransform transform;
        bool sourceKept;
    } cases[] = {
        {"delete", [](DrawingCanvas &c) { c.deleteSelection(); }, PageOp::ClearOnly, {}, false},
        {"duplicate", [](DrawingCanvas &c) { c.duplicateSelection(); c.commitSelection(); }, PageOp::KeepOriginal,
         QTransform::fromTranslate(40, 40), true},
        {"duplicate twice", [](DrawingCanvas &c) { c.duplicateSelection(); c.duplicateSelection(); c.commitSelection(); },
         PageOp::KeepOriginal, QTransform::fromTranslate(80, 80), true},
    };
    // Each duplicate shifts the pending selection by another 40, 40. Two in a row end at 80, 80
    // but still commit as one op, so the intermediate copy leaves no trace.
    for (const Case &c : cases) {
        Drawing d;
        d.lasso({60, 60, 140, 80});
        QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);
        c.act(d.canvas());
        // Deleting ends the selection by itself, while the duplicate cases have to commit to get
        // here.
        EXPECT_FALSE(d.canvas().selecting()) << c.what;
        ASSERT_EQ(d.layer0().ops.size(), 2) << c.what;
        EXPECT_EQ(d.layer0().ops.last().flags, c.flags) << c.what;
        EXPECT_EQ(d.layer0().ops.last().transform, c.transform) << c.what;
        EXPECT_EQ(qAlpha(d.layer0().image.pixel(110, 100)), c.sourceKept ? 255 : 0) << c.what;
        EXPECT_EQ(maxChannelDifference(d.layer0().image, rebuilt(d.canvas().currentPage(), 0)), 0) << c.what;
        if (c.sourceKept)
            EXPECT_EQ(messages.first().first().toString(), "Copy made: move it where you want it");
    }
}

TEST(Floating, DeleteAndDuplicateOfAPictureAddNothing)
{
    Drawing d;
    // Placed text floats: its pixels never belonged to the layer. Deleting it therefore needs no
    // op, unlike deleting a lasso, which has to record that ink was removed.
    ASSERT_TRUE(d.canvas().placeText("Note", Qt::black, 20, ""));
    const QTransform placed = d.selection().transform;
    d.canvas().duplicateSelection();
    // Duplicating has no original to keep here, so neither the 40, 40 shift nor a mode flag may
    // appear.
    EXPECT_EQ(d.selection().transform, placed);
    EXPECT_EQ(d.selection().mode, 0u);
    d.canvas().deleteSelection();
    EXPECT_FALSE(d.canvas().selecting());
    EXPECT_EQ(d.layer0().ops.size(), 1);
    EXPECT_FALSE(d.canvas().canUndo());
}

TEST(Recolour, ALassoSelectionFloatsItsRecolouredPixels)
{
    // A plain lasso has to take its ink out of the layer for good before the recoloured copy can
    // float, hence a second op. A pending duplicate leaves its source alone, so the stroke stays
    // the single op.
    struct Case {
        const char *what;
        bool duplicateFirst;
        int opsAfterRecolour;
        int sourceAlpha;
    } cases[] = {{"plain lasso", false, 2, 0}, {"pending duplicate", true, 1, 255}};
    for (const Case &c : cases) {
        Drawing d;
        d.lasso({60, 60, 140, 80});
        if (c.duplicateFirst)
            d.canvas().duplicateSelection();
        // QTransform products apply the left factor first. A lasso's transform is relative to
        // sourceRect, while a floating picture's maps image pixels to the page, so the corner must
        // be folded in: 59, 59 for the plain lasso and 99, 99 after the duplicate. Without it the
        // picture would jump when recoloured.
        const QTransform shownAt = QTransform::fromTranslate(59, 59) * d.selection().transform;
        d.canvas().recolourSelection(QColor(255, 0, 0));
        ASSERT_TRUE(d.canvas().selecting()) << c.what;
        EXPECT_TRUE(d.selection().floating) << c.what;
        EXPECT_EQ(d.selection().transform, shownAt) << c.what;
        EXPECT_EQ(d.layer0().ops.size(), c.opsAfterRecolour) << c.what;
        // In the duplicate case the last op is still the original stroke, whose flags are 0.
        EXPECT_EQ(d.layer0().ops.last().flags, c.duplicateFirst ? 0u : quint32(PageOp::ClearOnly)) << c.what;
        EXPECT_EQ(qAlpha(d.layer0().image.pixel(110, 100)), c.sourceAlpha) << c.what;
        EXPECT_EQ(d.selection().image.pixel(110 - 59, 100 - 59), qRgb(255, 0, 0)) << c.what;
        d.canvas().commitSelection();
        EXPECT_EQ(d.layer0().ops.last().kind, PageOp::Picture) << c.what;
        EXPECT_TRUE(d.layer0().ops.last().asset.startsWith("picture-")) << c.what;
        // The committed ink lies where it was shown: at (110, 100) for the plain lasso and at
        // (150, 140) for the duplicate.
        const int by = c.duplicateFirst ? 40 : 0;
        EXPECT_EQ(d.layer0().image.pixelColor(110 + by, 100 + by), QColor(255, 0, 0)) << c.what;
    }
}

TEST(Recolour, KeepsEveryPixelsCoverage)
{
    Drawing d(blankPage({300, 300}));
    QImage picture(20, 1, QImage::Format_ARGB32_Premultiplied);
    // Alpha runs from 0 to 19 * 13 = 247 in steps of 13, covering clear, faint and nearly solid
    // pixels without passing 255.
    for (int x = 0; x < 20; ++x)
        picture.setPixel(x, 0, qPremultiply(qRgba(0, 0, 0, x * 13)));
    // A floating picture through the clipboard of a lasso would do as well;
    // an imported file is the short way to float exact pixels.
    TempDir files;
    const QString path = QString::fromStdString(files.file("soft.png"));
    ASSERT_TRUE(picture.save(path));
    ASSERT_TRUE(d.canvas().importImage(path));
    d.canvas().recolourSelection(Qt::white);
    const QImage &image = d.selection().image;
    // In premultiplied form white at alpha a is (a, a, a, a): pixel 10 has alpha 130 and so 130 in
    // each channel. A recolour that touched alpha or skipped the multiplication would show here.
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(image.pixel(x, 0), qRgba(x * 13, x * 13, x * 13, x * 13)) << x;
    EXPECT_EQ(d.layer0().ops.size(), 0);
}

TEST(Clipboard, PasteFloatsTheCopyBesideWhereItWasCopied)
{
    Drawing d;
    QSignalSpy messages(&d.canvas(), &DrawingCanvas::message);
    d.lasso({60, 60, 140, 80});
    // The move matters: the copy must remember where the selection was shown, not where the lasso
    // was drawn.
    d.drag({110, 100}, {120, 110});
    d.canvas().copySelection();
    EXPECT_TRUE(d.canvas().hasClip());
    EXPECT_EQ(messages.last().first().toString(), "Copied: Paste puts it on any page");
    // Copying neither ends nor commits the selection; it is paste() that does so, to make room for
    // the new floating picture.
    EXPECT_TRUE(d.canvas().selecting());
    EXPECT_EQ(d.layer0().ops.size(), 1);
    ASSERT_TRUE(d.canvas().paste());
    // The lasso was committed where it was moved to.
    EXPECT_EQ(d.layer0().ops.size(), 2);
    // The corner 59, moved by 10 and set off by 30, gives 99 on both axes.
    const QTransform expected = QTransform::fromTranslate(59 + 10 + 30, 59 + 10 + 30);
    EXPECT_TRUE(d.selection().floating);
    EXPECT_EQ(d.selection().transform, expected);
    // A second paste commits the first as a picture op and lands at the same 99, 99, since the
    // offset is taken from the copied place and does not add up.
    ASSERT_TRUE(d.canvas().paste());
    EXPECT_EQ(d.layer0().ops.size(), 3);
    EXPECT_EQ(d.layer0().ops.last().kind, PageOp::Picture);
    EXPECT_EQ(d.selection().transform, expected);
}

TEST(Clipboard, IsSharedByEveryCanvasAndMissesNoPage)
{
    // The lassoed area holds no ink, and an empty area can still be selected and copied.
    Drawing tall(inkedPage({1400, 4000}), {350, 1000});
    tall.lasso({80, 3800, 300, 150});
    tall.canvas().copySelection();
    ASSERT_TRUE(tall.canvas().hasClip());

    Drawing other(inkedPage({1400, 2100}));
    EXPECT_TRUE(other.canvas().hasClip());
    ASSERT_TRUE(other.canvas().paste());
    // The copy was taken near y = 3800 and this page is 2100 high, so the usual place beside the
    // original would be off the page. The paste falls back to 40, 40.
    EXPECT_EQ(other.selection().transform, QTransform::fromTranslate(40, 40));
    // The first canvas still has its selection pending after the copy, which is what allows the
    // sizes to be compared.
    EXPECT_EQ(other.selection().image.size(), tall.selection().image.size());
}

TEST(Pictures, AnImportedPhotoIsCentredAtSeventyPercent)
{
    Drawing d(blankPage({1400, 2100}));
    TempDir files;
    const QString photo = QString::fromStdString(files.file("photo.jpg"));
    ASSERT_TRUE(solidImage({4000, 3000}, QColor(90, 160, 40)).save(photo, "JPG"));
    QSignalSpy refresh(&d.canvas(), &DrawingCanvas::needsCleanRefresh);
    ASSERT_TRUE(d.canvas().importImage(photo));
    EXPECT_EQ(refresh.count(), 1);
    const Selection &s = d.selection();
    EXPECT_TRUE(s.floating);
    // The photo is reduced from 4000 x 3000 to 2400 x 1800, keeping its 4:3 shape.
    EXPECT_EQ(s.image.size(), QSize(2400, 1800));
    // Seventy percent of the page width 1400 is 980, and 4:3 makes that 735 high. Centring gives
    // (1400 - 980) / 2 = 210 and (2100 - 735) / 2 = 682.5.
    const QRectF shown = s.transform.mapRect(QRectF(0, 0, 2400, 1800));
    EXPECT_NEAR(shown.left(), 210, 1e-6);
    EXPECT_NEAR(shown.top(), 682.5, 1e-6);
    EXPECT_NEAR(shown.width(), 980, 1e-6);
    EXPECT_NEAR(shown.height(), 735, 1e-6);
    // A failed import must leave the picture that is already floating as it is.
    EXPECT_FALSE(d.canvas().importImage(QString::fromStdString(files.file("missing.png"))));
    EXPECT_TRUE(d.canvas().selecting());
}

TEST(Pictures, TextIsPlacedUnderTheViewCentreInsideThePage)
{
    Drawing d;
    // Blank text and an enormous size are both refused, and neither refusal may leave a selection
    // behind.
    EXPECT_FALSE(d.canvas().placeText("   ", Qt::black, 20, ""));
    EXPECT_FALSE(d.canvas().placeText("Hi", Qt::black, 1e7, ""));
    EXPECT_FALSE(d.canvas().selecting());
    ASSERT_TRUE(d.canvas().placeText("Hi", QColor::fromHsv(60, 255, 255), 20, ""));
    const Selection &s = d.selection();
    const QPointF centre = s.transform.map(QPointF(s.image.width() / 2.0, s.image.height() / 2.0));
    // The tolerance leaves room for a corner on whole pixels: an image 41 wide starting at 130 has
    // its centre at 150.5.
    EXPECT_NEAR(centre.x(), 150, 0.51);
    EXPECT_NEAR(centre.y(), 150, 0.51);
    // Text wider than the page starts at its left edge.
    ASSERT_TRUE(d.canvas().placeText("Averyveryverylongwordthatcannotwrap", Qt::black, 60, ""));
    EXPECT_GT(d.selection().image.width(), 300);
    EXPECT_EQ(d.selection().transform.map(QPointF(0, 0)).x(), 0);
    // The first text was committed by the second.
    EXPECT_EQ(d.layer0().ops.size(), 2);
}

TEST(SelectionGesture, HandlesScaleAndTurnAboutTheCentre)
{
    Drawing d(blankPage({300, 300}));
    ASSERT_TRUE(d.canvas().placeText("Move me", Qt::black, 20, ""));
    const QPolygonF outline = d.selection().outline();
    const QPointF centre = d.selection().centre();
    // Scale: from the third corner to twice its distance from the centre.
    d.drag(outline[2], centre + 2 * (outline[2] - centre));
    const QPolygonF scaled = d.selection().outline();
    EXPECT_NEAR(scaled.boundingRect().width(), 2 * outline.boundingRect().width(), 1e-6);
    EXPECT_NEAR(d.selection().centre().x(), centre.x(), 1e-6);
    // Turn: the grip 60 pixels beyond the first edge, swept a quarter turn.
    const QPointF mid = (scaled[0] + scaled[1]) / 2;
    // Dividing by the length gives a unit vector from the centre out through the edge's middle,
    // and 60 of those steps beyond the edge reach the grip. It is worked out from the scaled
    // outline because the grip moves with it.
    const QPointF grip = mid + 60 * (mid - centre) / std::hypot(mid.x() - centre.x(), mid.y() - centre.y());
    const QPointF r = grip - centre;
    // (-y, x) is r turned by 90 degrees: a grip at (0, -80) above the centre goes to (80, 0) on
    // its right. A quarter turn swaps the outline's width and height, as checked next.
    d.drag(grip, centre + QPointF(-r.y(), r.x()));
    const QPolygonF turned = d.selection().outline();
    EXPECT_NEAR(turned.boundingRect().width(), scaled.boundingRect().height(), 1e-3);
    EXPECT_NEAR(d.selection().centre().y(), centre.y(), 1e-6);
    EXPECT_TRUE(d.canvas().selecting());
    EXPECT_EQ(d.layer0().ops.size(), 0);
}

TEST(SelectionGesture, APressOutsideCommitsAndMayStartALasso)
{
    Drawing d;
    ASSERT_TRUE(d.canvas().placeText("Hi", Qt::black, 20, ""));
    d.canvas().setTool("lasso");
    // The press at (10, 10) is far from the text around (150, 150). The six points span 50 x 50,
    // so the same gesture also qualifies as a lasso.
    d.scene.draw({{10, 10}, {60, 10}, {60, 60}, {10, 60}, {10, 30}, {12, 12}});
    // The two ops are the page's own stroke and the committed text; the new lasso is still pending
    // and adds none.
    EXPECT_EQ(d.layer0().ops.size(), 2);
    EXPECT_EQ(d.layer0().ops.last().kind, PageOp::Picture);
    // The press that committed also began the lasso that follows.
    ASSERT_TRUE(d.canvas().selecting());
    EXPECT_FALSE(d.selection().floating);
}

TEST(SelectionLife, LayerChangesCommitAndUndoCancels)
{
    // Actions that leave the layer or need the page's finished content must commit first; undo and
    // clearing drop the pending picture instead.
    struct Case {
        const char *what;
        std::function<void(DrawingCanvas &)> act;
        bool committed;
    } cases[] = {
        {"another layer chosen", [](DrawingCanvas &c) { c.addLayer(); c.setCurrentLayer(0); }, true},
        {"a layer added", [](DrawingCanvas &c) { c.addLayer(); }, true},
        {"saved", [](DrawingCanvas &c) { c.save(); }, true},
        {"strokes read out", [](DrawingCanvas &c) { c.pageStrokes(0); }, true},
        {"undo", [](DrawingCanvas &c) { c.undo(); }, false},
        {"layer cleared", [](DrawingCanvas &c) { c.clearLayer(1); }, false},
    };
    for (const Case &c : cases) {
        Drawing d;
        d.canvas().addLayer();  // the selection lives on layer 1
        d.scene.draw({{20, 250}, {80, 250}});
        ASSERT_TRUE(d.canvas().placeText("Hi", Qt::black, 20, ""));
        c.act(d.canvas());
        EXPECT_FALSE(d.canvas().selecting()) << c.what;
        // Layer 1 is looked up by index because some of the actions change which layer is current.
        const auto &ops = d.canvas().currentPage().layers.at(1).ops;
        // Clearing may leave the list empty, so that is tested before last(), which requires an
        // element.
        const bool pictured = !ops.isEmpty() && ops.last().kind == PageOp::Picture;
        EXPECT_EQ(pictured, c.committed) << c.what;
    }
}

}  // namespace
