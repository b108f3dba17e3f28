// Drawing each kind of op onto a layer, rebuilding layers, rendering pages,
// and the bounds of ops and segments.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>

#include <limits>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/flood_fill.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

// A layer with a pattern that shows where every pixel came from.
QImage patternLayer(QSize size)
{
    // The colours repeat every 64 pixels, so each pixel is unique only on layers up to 64 x 64.
    // The 60 x 40 layer of the cut test stays within that.
    QImage image = blankLayerImage(size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4 % 256, y * 4 % 256, 100));
    return image;
}

PageOp cutOp(const QRectF &area, QTransform transform, quint32 flags)
{
    PageOp op;
    op.kind = PageOp::Cut;
    op.lasso = QPolygonF(area);
    op.transform = transform;
    op.flags = flags;
    return op;
}

TEST(PageRender, CutFlags)
{
    const QSize size(60, 40);
    const QImage original = patternLayer(size);
    const QRectF lasso(10, 10, 20, 20);
    // The shift takes the square from x 10..30 to 35..55, clear of its old place. So (20, 20) is a
    // point of the source and (45, 20) the point where it lands, and the two can be checked apart.
    const QTransform right = QTransform::fromTranslate(25, 0);

    // flags 3: nothing changes.
    QImage layer = original;
    drawOp(layer, cutOp(lasso, right, 3));
    EXPECT_EQ(maxChannelDifference(layer, original), 0);

    // flags 2: only cleared.
    layer = original;
    drawOp(layer, cutOp(lasso, right, 2));
    EXPECT_EQ(qAlpha(layer.pixel(20, 20)), 0);
    // With flags 2 the piece is not put down, so the landing place keeps its own pixels although a
    // transform is given.
    EXPECT_EQ(layer.pixel(45, 20), original.pixel(45, 20));
    EXPECT_EQ(layer.pixel(5, 5), original.pixel(5, 5));

    // flags 0: moved.
    layer = original;
    drawOp(layer, cutOp(lasso, right, 0));
    EXPECT_EQ(qAlpha(layer.pixel(20, 20)), 0);
    EXPECT_EQ(layer.pixel(45, 20), original.pixel(20, 20));
    EXPECT_EQ(layer.pixel(5, 5), original.pixel(5, 5));

    // flags 1: copied, the original stays.
    layer = original;
    // The layer starts afresh from the original for each set of flags, so no case sees the result
    // of the one before.
    drawOp(layer, cutOp(lasso, right, 1));
    EXPECT_EQ(layer.pixel(20, 20), original.pixel(20, 20));
    EXPECT_EQ(layer.pixel(45, 20), original.pixel(20, 20));

    // flags 0 in place: lifted and put back.
    layer = original;
    // Clearing and putting back must cancel out. The points are taken near two corners and in the
    // middle of the lasso, and two lie outside it.
    drawOp(layer, cutOp(lasso, QTransform(), 0));
    for (QPoint p : {QPoint(12, 12), QPoint(20, 20), QPoint(28, 28), QPoint(5, 5), QPoint(50, 30)})
        EXPECT_EQ(layer.pixel(p), original.pixel(p)) << p.x() << "," << p.y();

    // A lasso entirely off the layer changes nothing.
    layer = original;
    // 1e12 does not fit an int. The bounds are cut to the layer while still floating point, so
    // they come out empty instead of wrapping to some place on the layer.
    drawOp(layer, cutOp(QRectF(1e12, -1e12, 5, 5), right, 0));
    EXPECT_EQ(maxChannelDifference(layer, original), 0);
}

PageOp fillOp(const QImage &mask, QPoint offset, QColor colour)
{
    PageOp op;
    op.kind = PageOp::Fill;
    op.image = mask;
    op.offset = offset;
    op.colour = colour;
    return op;
}

TEST(PageRender, FillReachesUnderTheLineWithoutCoveringIt)
{
    NotebookPage page = blankPage(QSize(120, 120));
    // The four lines form a closed box, so the fill has an inside to stay in. addOp also draws the
    // op, which is why the raster can be read straight afterwards.
    addOp(page, 0, strokeOp("ink", 3, line({20, 20}, {100, 20}, 1) + line({100, 20}, {100, 100}, 1)
                                          + line({100, 100}, {20, 100}, 1) + line({20, 100}, {20, 20}, 1)));
    const QImage before = page.layers[0].image;
    QRect area;
    // The fill looks at the page as rendered, lines over white, at the page's own size so that
    // mask pixels and layer pixels match. The mask covers just part of the page; area says where
    // it belongs and gives the op its offset.
    const QImage mask = floodFill(renderPage(page, false, QSize(-1, -1)), QPoint(60, 60), 48, &area);
    addOp(page, 0, fillOp(mask, area.topLeft(), QColor(0, 0, 255)));
    const QImage &after = page.layers[0].image;

    int ringPixels = 0, softEdges = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            const QPoint p = area.topLeft() + QPoint(x, y);
            const uchar m = mask.constScanLine(y)[x];
            // 255 is the inside, where the fill colour must stand alone. 1 is the ring along the
            // line, and the remaining pixels must be exactly as before.
            if (m == 255) {
                ASSERT_EQ(after.pixel(p), qRgb(0, 0, 255)) << p.x() << "," << p.y();
            } else if (m == 1) {
                ++ringPixels;
                const QRgb old = before.pixel(p);
                // The line stays: fully black pixels are still black...
                if (qAlpha(old) == 255) {
                    ASSERT_EQ(after.pixel(p), old);
                }
                // ... and its soft edge now lies over blue instead of nothing.
                if (qAlpha(old) > 0 && qAlpha(old) < 255) {
                    ++softEdges;
                    // A half-covered edge pixel has solid blue beneath it now, so together they
                    // are opaque. Without the ring it would stay partly transparent and leave a
                    // pale seam.
                    ASSERT_EQ(qAlpha(after.pixel(p)), 255);
                }
            } else {
                ASSERT_EQ(after.pixel(p), before.pixel(p));
            }
        }
    }
    // The box is 80 pixels a side, 320 around, so more than 300 ring pixels means the ring runs
    // along about the whole line. Both counts also show that the checks in the loop really ran.
    EXPECT_GT(ringPixels, 300);
    EXPECT_GT(softEdges, 0);
    EXPECT_EQ(qAlpha(after.pixel(5, 5)), 0) << "outside the box";
}

TEST(PageRender, FillBeyondTheLayerChangesOnlyWhatIsInside)
{
    QImage mask(30, 30, QImage::Format_Alpha8);
    mask.fill(255);
    // The 30 x 30 mask at (-10, -10) reaches 19 both ways and covers all 400 pixels; at (10, 15)
    // it overlaps 10 x 5. At -40 it ends before the layer begins. The last two offsets sit at the
    // integer limits, where adding the mask's size to the largest one in 32 bits would wrap.
    struct Case {
        QPoint offset;
        int changed;  // pixels of the 20 x 20 layer that turn green
    } cases[] = {{{-10, -10}, 400}, {{10, 15}, 50}, {{-40, 0}, 0},
                 {{std::numeric_limits<int>::max() - 5, 0}, 0}, {{0, std::numeric_limits<int>::min()}, 0}};
    for (const Case &c : cases) {
        QImage layer = blankLayerImage(QSize(20, 20));
        drawOp(layer, fillOp(mask, c.offset, Qt::green));
        int changed = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                changed += layer.pixel(x, y) == qRgb(0, 255, 0);
        EXPECT_EQ(changed, c.changed) << c.offset.x() << "," << c.offset.y();
    }
}

TEST(PageRender, HighlighterMultipliesAndInkCovers)
{
    // Multiplying red (255, 0, 0) by lilac (128, 128, 255) leaves (128, 0, 0), since a channel
    // that is 0 stays 0. Ink replaces the red by the lilac itself. One step of rounding is
    // allowed.
    const QColor lilac(128, 128, 255);
    struct Case {
        const char *brush;
        QRgb over;
    } cases[] = {{"highlighter", qRgb(128, 0, 0)}, {"marker", qRgb(128, 0, 0)}, {"ink", qRgb(128, 128, 255)}};
    for (const Case &c : cases) {
        QImage layer = solidImage(QSize(40, 40), Qt::red);
        drawOp(layer, strokeOp(c.brush, 4, line({5, 20}, {35, 20}, 1), lilac));
        const QRgb pixel = layer.pixel(20, 20);
        EXPECT_NEAR(qRed(pixel), qRed(c.over), 1) << c.brush;
        EXPECT_NEAR(qGreen(pixel), qGreen(c.over), 1) << c.brush;
        EXPECT_NEAR(qBlue(pixel), qBlue(c.over), 1) << c.brush;
    }
    // Over black ink a highlighter leaves it black.
    QImage layer = solidImage(QSize(40, 40), Qt::black);
    drawOp(layer, strokeOp("highlighter", 4, line({5, 20}, {35, 20}, 1), QColor(255, 240, 0)));
    EXPECT_EQ(layer.pixel(20, 20), qRgb(0, 0, 0));
}

TEST(PageRender, LivePaintingAndReplayAgree)
{
    // The canvas paints an unbuffered stroke one segment at a time, each with
    // a painter of its own; replaying the op must give the same pixels.
    for (const char *brush : {"pencil", "shade", "eraser", "crayon"}) {
        // The stroke bends and its pressure changes from 0.6 to 0.9. At opacity 0.7 overlapping
        // segments and symmetry copies add up, so a difference in order or in the number of times
        // a part is painted would show.
        PageOp op = strokeOp(brush, 7, line({10, 10}, {90, 60}, 0.6f, 5) + line({90, 60}, {20, 80}, 0.9f, 5));
        op.opacity = 0.7f;
        op.symmetry = 3;
        op.centre = QPointF(50, 50);
        QImage live = patternLayer(QSize(100, 100));
        QImage replayed = live;
        for (int i = 0; i < op.points.size(); ++i) {
            QPainter painter(&live);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setOpacity(op.opacity);
            // The painter is set up as drawStrokeOp sets up its own for unbuffered brushes:
            // antialiasing and the op's opacity. A change to one of them has to be made to the
            // other as well.
            drawStrokeSegment(painter, op, i);
        }
        drawOp(replayed, op);
        EXPECT_EQ(maxChannelDifference(live, replayed), 0) << brush;
    }
}

TEST(PageRender, PictureIsDrawnThroughItsTransform)
{
    PageOp picture;
    picture.kind = PageOp::Picture;
    picture.image = solidImage(QSize(10, 5), Qt::blue);
    // The scale works on the picture first and the shift after it, so the 10 x 5 picture covers x
    // 20 to 40 and y 30 to 40. The points tested lie just inside and just outside of that.
    picture.transform = QTransform().translate(20, 30).scale(2, 2);
    QImage layer = blankLayerImage(QSize(60, 60));
    drawOp(layer, picture);
    EXPECT_EQ(layer.pixel(25, 35), qRgb(0, 0, 255));
    EXPECT_EQ(layer.pixel(38, 38), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(layer.pixel(19, 35)), 0);
    EXPECT_EQ(qAlpha(layer.pixel(41, 35)), 0);
    // The mapped rectangle is 20, 30, 20 x 10, with 2 pixels added on each side.
    EXPECT_EQ(opBounds(picture, layer.size()), QRectF(18, 28, 24, 14));

    // Without its asset it draws nothing.
    picture.image = QImage();
    QImage untouched = blankLayerImage(QSize(60, 60));
    drawOp(untouched, picture);
    EXPECT_FALSE(hasInk(untouched));
}

TEST(PageRender, RenderPageSizes)
{
    NotebookPage page = blankPage(QSize(140, 210), "grid");
    // The raster is set directly, without an op behind it, which works because renderPage draws
    // rasters and does not replay ops.
    page.layers[0].image = solidImage(page.size, Qt::black);
    page.layers[0].opacity = 0.5f;

    const QImage full = renderPage(page, false, QSize(-1, -1));
    EXPECT_EQ(full.size(), QSize(140, 210));
    // Black at half opacity over white gives 127.5, so 128 within one step.
    EXPECT_NEAR(qRed(full.pixel(70, 70)), 128, 1) << "the layer's opacity over white";

    EXPECT_EQ(renderPage(page, false, QSize(70, -5)).size(), QSize(140, 210));
    EXPECT_EQ(renderPage(page, true, QSize(30, 45)).size(), QSize(30, 45));

    // An empty size would scale the paper by 0, which never ends.
    QElapsedTimer timer;
    timer.start();
    for (QSize empty : {QSize(0, 100), QSize(100, 0), QSize(0, 0)})
        EXPECT_TRUE(renderPage(page, true, empty).isNull()) << empty.width() << "x" << empty.height();
    EXPECT_LT(timer.elapsed(), 5000);

    // A hidden layer leaves the white ground, whatever its raster holds.
    page.layers[0].visible = false;
    const QImage hidden = renderPage(page, false, QSize(-1, -1));
    EXPECT_EQ(maxChannelDifference(hidden, solidImage(page.size, Qt::white)), 0);
}

TEST(PageRender, OtherAspectRatiosStretchTheLayers)
{
    NotebookPage page = blankPage(QSize(100, 100));
    // The left half black.
    QPainter(&page.layers[0].image).fillRect(0, 0, 50, 100, Qt::black);
    // The width doubles and the height halves, each side with its own scale. The black edge moves
    // from 50 to 100, and the points tested keep 10 pixels away from it because smooth scaling may
    // blur it.
    const QImage wide = renderPage(page, false, QSize(200, 50));
    EXPECT_EQ(wide.pixel(90, 25), qRgb(0, 0, 0));
    EXPECT_EQ(wide.pixel(110, 25), qRgb(255, 255, 255));
}

TEST(PageRender, SegmentAndOpBounds)
{
    // The reach is 4 x 2.4 + 4 = 13.6. The low pressures of 0.1 and 0.2 must not make it smaller.
    PageOp calligraphy = strokeOp("calligraphy", 4, {{10, 10, 0.1f}, {20, 30, 0.2f}});
    const QRectF first = segmentBounds(calligraphy, 0);
    EXPECT_NEAR(first.left(), 10 - 13.6, 1e-6);
    EXPECT_NEAR(first.width(), 2 * 13.6, 1e-6);
    // The second segment runs from point 0 to point 1, so its top comes from the first point and
    // its bottom from the second.
    const QRectF second = segmentBounds(calligraphy, 1);
    EXPECT_NEAR(second.top(), 10 - 13.6, 1e-6);
    EXPECT_NEAR(second.bottom(), 30 + 13.6, 1e-6);
    EXPECT_TRUE(segmentBounds(calligraphy, 2).isNull());
    EXPECT_TRUE(segmentBounds(calligraphy, -1).isNull());
    EXPECT_EQ(opBounds(calligraphy, QSize(100, 100)), first | second);

    // Symmetry copies are inside the bounds.
    PageOp mirrored = strokeOp("ink", 2, {{10, 10, 1}});
    // The mirror line is x = 50, so the point at 10 has its copy at 90. With a reach of 2 + 4 = 6
    // the bounds run from 4 to 96.
    mirrored.symmetry = 1;
    mirrored.centre = QPointF(50, 0);
    const QRectF both = segmentBounds(mirrored, 0);
    EXPECT_NEAR(both.left(), 10 - 6, 1e-9);
    EXPECT_NEAR(both.right(), 90 + 6, 1e-9);

    EXPECT_TRUE(opBounds(strokeOp("ink", 2, {}), QSize(10, 10)).isNull());
    PageOp cut = cutOp(QRectF(10, 10, 10, 10), QTransform::fromTranslate(30, 0), 0);
    // The lasso with its margin spans x 8 to 22 and lands at 38 to 52, so the union is 44 wide and
    // still 14 high.
    EXPECT_EQ(opBounds(cut, QSize(100, 100)), QRectF(8, 8, 44, 14));
    // The mask's pixels are left unset, as the bounds depend on its size and offset alone.
    QImage mask(7, 3, QImage::Format_Alpha8);
    EXPECT_EQ(opBounds(fillOp(mask, QPoint(-2, 5), Qt::red), QSize(10, 10)), QRectF(-2, 5, 7, 3));
    PageOp unknown;
    // A kind that is not known counts as touching the whole page, although drawOp draws nothing
    // for it.
    unknown.kind = 9;
    EXPECT_EQ(opBounds(unknown, QSize(10, 20)), QRectF(0, 0, 10, 20));
}

TEST(PageRender, RebuildLayer)
{
    NotebookPage page = blankPage(QSize(50, 50));
    addOp(page, 0, strokeOp("ink", 4, line({5, 5}, {45, 45}, 1)));
    const QImage drawn = page.layers[0].image;
    page.layers[0].savedKey = 77;
    // The raster is spoiled on purpose: red left anywhere would mean that the ops were drawn over
    // the old raster instead of a transparent one.
    page.layers[0].image = solidImage(page.size, Qt::red);
    rebuildLayer(page, 0);
    EXPECT_EQ(maxChannelDifference(page.layers[0].image, drawn), 0);
    EXPECT_EQ(page.layers[0].savedKey, 77);

    // The copy shares its pixels with the layer. An equal cacheKey afterwards shows that the
    // raster was neither replaced nor written to, which comparing pixels could not tell.
    const QImage kept = page.layers[0].image;
    rebuildLayer(page, 1);
    rebuildLayer(page, -1);
    EXPECT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0].image.cacheKey(), kept.cacheKey());
}

// A page file can hold a stroke size no float holds: its bounds are then
// not finite, and the stroke covers the layer instead of wrapping around.
TEST(PageRender, AStrokeBeyondFloatRangeCoversTheLayer)
{
    for (const int symmetry : {1, 6}) {
        SCOPED_TRACE(symmetry);
        NotebookPage page = blankPage(QSize(40, 30));
        // The infinite size makes the reach infinite, and sums with it may stop being numbers at
        // all. A buffered stroke must then take the layer's 40 x 30 as its area. The test asks for
        // no certain pixels, just that the rebuild ends with a raster of the page's size.
        PageOp op = strokeOp("brush", std::numeric_limits<float>::infinity(), line({10, 10}, {20, 20}, 1));
        op.symmetry = symmetry;
        op.centre = QPointF(20, 15);
        addOp(page, 0, op);
        rebuildLayer(page, 0);
        EXPECT_EQ(page.layers[0].image.size(), page.size);
    }
}

TEST(PageRender, MaskToColourIgnoresTheColoursAlpha)
{
    // One pixel for each meaning of the mask: outside, ring and inside. Ring and inside must come
    // out the same, since drawFill relies on solid colour under the line, and the colour's alpha
    // of 40 must not show.
    QImage mask(3, 1, QImage::Format_Alpha8);
    mask.scanLine(0)[0] = 0;
    mask.scanLine(0)[1] = 1;
    mask.scanLine(0)[2] = 255;
    const QImage coloured = maskToColour(mask, QColor(10, 20, 30, 40));
    EXPECT_EQ(coloured.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(coloured.pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(coloured.pixel(1, 0), qRgb(10, 20, 30));
    EXPECT_EQ(coloured.pixel(2, 0), qRgb(10, 20, 30));
}

}  // namespace
