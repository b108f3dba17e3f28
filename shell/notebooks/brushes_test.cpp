// The brushes: width laws, buffers and composition, the pencil grain and the
// soft dabs, dab stamping, symmetry copies, and strokes that must draw
// nothing or stay bounded whatever a page file says.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>

#include <random>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

// Goes straight through drawStroke, with no buffer or composition mode, so the pixels show the
// segment code alone. Expected images must also be painted with antialiasing, because several
// tests allow no difference at all.
QImage painted(QSize size, const PageOp &op, QColor background = Qt::transparent)
{
    QImage image = solidImage(size, background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawStroke(painter, op);
    return image;
}

// All widths are for size 4. The eraser at half pressure, for example, is 4 * (0.7 + 0.15) * 2.5 =
// 8.5. "Ink" with a capital and "crayon" match no brush and fall back to the size.
TEST(Brushes, WidthLaws)
{
    struct Case {
        const char *brush;
        double atZero, atHalf, atOne;
    } cases[] = {
        {"ink", 1.2, 2.6, 4},        {"pencil", 2.2, 3.1, 4},     {"brush", 1.6, 4.8, 8},
        {"marker", 5.6, 5.6, 5.6},   {"highlighter", 14, 14, 14}, {"shade", 12, 12, 12},
        {"calligraphy", 2, 3, 4},    {"eraser", 7, 8.5, 10},      {"Ink", 4, 4, 4},
        {"crayon", 4, 4, 4},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(brushWidth(c.brush, 4, 0), c.atZero, 1e-9) << c.brush;
        // The laws are linear in pressure, so the two ends fix the line and the middle confirms
        // it. 0, 0.5 and 1 are exact as floats, which permits the tight tolerance.
        EXPECT_NEAR(brushWidth(c.brush, 4, 0.5f), c.atHalf, 1e-9) << c.brush;
        EXPECT_NEAR(brushWidth(c.brush, 4, 1), c.atOne, 1e-9) << c.brush;
    }
}

TEST(Brushes, BuffersAndComposition)
{
    for (const char *brush : {"ink", "brush", "marker", "highlighter", "calligraphy"})
        EXPECT_TRUE(usesStrokeBuffer(brush)) << brush;
    // Unknown names and wrong case count as unbuffered, just like the brushes meant to build up.
    for (const char *brush : {"pencil", "shade", "eraser", "crayon", "INK"})
        EXPECT_FALSE(usesStrokeBuffer(brush)) << brush;
    EXPECT_EQ(brushComposition("marker"), QPainter::CompositionMode_Multiply);
    EXPECT_EQ(brushComposition("highlighter"), QPainter::CompositionMode_Multiply);
    // The eraser belongs in this list although it clears, because the switch to Clear happens
    // inside the segment code.
    for (const char *brush : {"ink", "pencil", "brush", "shade", "calligraphy", "eraser", "crayon"})
        EXPECT_EQ(brushComposition(brush), QPainter::CompositionMode_SourceOver) << brush;
}

TEST(Brushes, PencilGrainIsTheSameForEveryColour)
{
    // Two unrelated colours must agree in alpha at each pixel; just their colour channels may
    // differ.
    const QImage red = pencilTexture(QColor(255, 0, 0));
    const QImage teal = pencilTexture(QColor(0, 128, 128));
    ASSERT_EQ(red.size(), QSize(48, 48));
    // The grain is a seeded MT19937 drawn row by row.
    std::seed_seq seed{7};
    std::mt19937 random(seed);
    int solid = 0, half = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Has to draw once per pixel in the same row order as the texture code, or the two
            // sequences drift apart.
            const unsigned v = unsigned((std::uint64_t(random()) * 100) >> 32);
            const int alpha = v < 40 ? 255 : v < 62 ? 150 : 0;
            ASSERT_EQ(qAlpha(red.pixel(x, y)), alpha) << x << "," << y;
            ASSERT_EQ(qAlpha(teal.pixel(x, y)), alpha) << x << "," << y;
            solid += alpha == 255;
            half += alpha == 150;
        }
    }
    // Of 2304 pixels about 40 %, or 922, should be solid and 22 %, or 507, half clear. The bounds
    // of 806 and 414 leave room for this one seed's scatter.
    EXPECT_GT(solid, 48 * 48 * 35 / 100);
    EXPECT_GT(half, 48 * 48 * 18 / 100);
    // Stored premultiplied: 128 at alpha 150 is (128*150 + 75 + 128) >> 8 = 75.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (qAlpha(teal.pixel(x, y)) == 150) {
                // Reads the stored byte, since pixel() would undo the premultiplication. On a
                // little-endian machine the bytes run blue, green, red, alpha, so offset 1 is
                // green.
                ASSERT_EQ(teal.constScanLine(y)[x * 4 + 1], 75);
            }
}

TEST(Brushes, SoftDabIsSolidToMoreThanHalfItsRadius)
{
    const QImage dab = softDab(QColor(0, 0, 255), 100, 200);
    ASSERT_EQ(dab.size(), QSize(100, 100));
    EXPECT_NEAR(qAlpha(dab.pixel(50, 50)), 200, 2);
    // 26 pixels out is 52 % of the radius of 50, just inside the solid part.
    EXPECT_NEAR(qAlpha(dab.pixel(50 + 26, 50)), 200, 3) << "solid to 55 % of the radius";
    // At 80 % of the radius the fade has (1 - 0.8) / 0.45 of its strength left, about 89 of 200.
    EXPECT_LT(qAlpha(dab.pixel(50 + 40, 50)), 100);
    EXPECT_EQ(qAlpha(dab.pixel(0, 0)), 0);
    // Diameters outside 2..400 are clamped rather than refused.
    EXPECT_EQ(softDab(Qt::black, 1, 255).size(), QSize(2, 2));
    EXPECT_EQ(softDab(Qt::black, 500, 255).size(), QSize(400, 400));
}

TEST(Brushes, StampDabsSkipsTheStartAndSpacesEvenly)
{
    struct Case {
        double length, spacing;
        // Column 0 holds the start point, so it must stay empty except for the segment without
        // length. In the case of 10.7 the 10 dabs lie 1.07 apart, and the eighth at 8.56 rounds to
        // column 9, which leaves column 8 free.
        QList<int> columns;  // where the dabs land
    } cases[] = {
        {10, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {20, 5, {5, 10, 15, 20}},
        {20, 6, {7, 13, 20}},       // 3 dabs spread over the whole segment
        {10.7, 0.5, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11}},  // up to 1, the count is the whole pixels
        {0, 3, {0}},                // a dot gets one dab
    };
    QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::black);
    for (const Case &c : cases) {
        QImage row = solidImage(QSize(40, 3), Qt::transparent);
        {
            QPainter painter(&row);
            // The one-pixel dab is centred by taking off 0.5, so a start at 0.5 puts dab k at
            // column k / count * length.
            stampDabs(painter, QPointF(0.5, 1.5), QPointF(0.5 + c.length, 1.5), dot, c.spacing);
        }
        QList<int> columns;
        for (int x = 0; x < row.width(); ++x)
            if (qAlpha(row.pixel(x, 1)) != 0)
                columns << x;
        EXPECT_EQ(columns, c.columns) << c.length << " / " << c.spacing;
    }
}

// The eraser is left out because it can leave no mark on a transparent image.
TEST(Brushes, OnePointPaintsOneDot)
{
    for (const char *brush : {"ink", "pencil", "brush", "marker", "highlighter", "shade", "calligraphy", "crayon"}) {
        const QImage image = painted(QSize(40, 40), strokeOp(brush, 6, {{20, 20, 1}}));
        EXPECT_TRUE(hasInk(image)) << brush;
        if (QLatin1String(brush) != QLatin1String("pencil")) {  // its grain has holes
            EXPECT_NE(qAlpha(image.pixel(20, 20)), 0) << brush;
        }
        // Even the widest dot, the highlighter at 3.5 * 6 = 21, reaches about 10.5 pixels from the
        // centre and stays clear of this corner.
        EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << brush;
    }
    // For the dab brushes the dot is exactly one dab, centred at the dot's end.
    for (const char *brush : {"brush", "shade"}) {
        const PageOp op = strokeOp(brush, 6, {{20, 20, 1}});
        const double width = brushWidth(brush, 6, 1);
        // The alphas are those the segment code picks at pressure 1: always 255 for brush, and 10
        // + 30 = 40 for shade.
        const QImage dab = softDab(Qt::black, int(width), brush == QLatin1String("brush") ? 255 : 40);
        QImage expected = solidImage(QSize(40, 40), Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // The first segment ends 0.05 beyond the point on both axes, and the dab sits on that
            // end.
            painter.drawImage(QPointF(20.05, 20.05) - QPointF(dab.width() / 2.0, dab.height() / 2.0), dab);
        }
        EXPECT_EQ(maxChannelDifference(painted(QSize(40, 40), op), expected), 0) << brush;
    }
}

// At size 0.75 the width 1.5 truncates to diameter 1, which softDab raises to 2, and the spacing
// 0.225 is raised to 1. At size 250 the dab stops at 400 while the spacing still follows the full
// width: 0.15 * 500 = 75.
TEST(Brushes, DabSizesAndSpacingsFollowTheWidth)
{
    struct Case {
        float size;        // "brush" at pressure 1 is 2 * size wide
        int diameter;
        double spacing;
    } cases[] = {{0.75f, 2, 1}, {250, 400, 75}, {10, 20, 3}};
    for (const Case &c : cases) {
        const PageOp op = strokeOp("brush", c.size, {{100, 300, 1}, {700, 300, 1}});
        QImage expected = solidImage(QSize(800, 600), Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // The start dot comes first and the long segment second, as drawStroke does it; the
            // order and the extra dab both affect the blended pixels.
            stampDabs(painter, {100, 300}, {100.05, 300.05}, softDab(Qt::black, c.diameter, 255), c.spacing);
            stampDabs(painter, {100, 300}, {700, 300}, softDab(Qt::black, c.diameter, 255), c.spacing);
        }
        EXPECT_EQ(maxChannelDifference(painted(QSize(800, 600), op), expected), 0) << c.size;
    }
}

TEST(Brushes, ShadeDabAlphaFollowsPressure)
{
    for (float pressure : {0.0f, 1.0f}) {
        const QImage image = painted(QSize(60, 60), strokeOp("shade", 10, {{30, 30, pressure}}));
        // A single dab covers the centre, so its alpha is read directly: 10 + 30 * pressure, with
        // no build-up from neighbours.
        EXPECT_NEAR(qAlpha(image.pixel(30, 30)), pressure == 0 ? 10 : 40, 1) << pressure;
    }
}

// The width laws scale with size, so a size of zero or below gives no positive width. The black
// background also exposes an eraser that would still clear something.
TEST(Brushes, WidthNotAboveZeroDrawsNothing)
{
    for (const char *brush : {"ink", "pencil", "brush", "marker", "highlighter", "shade", "calligraphy", "eraser", "x"}) {
        for (float size : {0.0f, -3.0f}) {
            const QImage image = painted(QSize(40, 40), strokeOp(brush, size, line({5, 5}, {35, 35}, 1)), Qt::black);
            EXPECT_EQ(maxChannelDifference(image, solidImage(QSize(40, 40), Qt::black)), 0) << brush << " " << size;
        }
    }
}

// At size 4 and full pressure the eraser is 10 wide, so it covers about rows 15 to 25 and leaves
// row 5 alone.
TEST(Brushes, EraserClearsWhereItGoes)
{
    const QImage image = painted(QSize(40, 40), strokeOp("eraser", 4, line({5, 20}, {35, 20}, 1)), Qt::black);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 5)), 255);
}

// A dot shows the bare nib. The first two pixels lie about 9.5 from the centre along its diagonal,
// the other two equally far along the opposite one.
TEST(Brushes, CalligraphyNibRunsFromLowerLeftToUpperRight)
{
    const QImage image = painted(QSize(60, 60), strokeOp("calligraphy", 10, {{30, 30, 1}}));
    // Width 10: the nib reaches 1.6 * 10 * 0.707 = 11.3 along each axis.
    EXPECT_EQ(qAlpha(image.pixel(39, 20)), 255);
    EXPECT_EQ(qAlpha(image.pixel(20, 39)), 255);
    EXPECT_EQ(qAlpha(image.pixel(39, 39)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);
}

TEST(Brushes, SymmetryPaintsMirroredCopiesAndKeepsTheTransform)
{
    // The line passes through (50, 25), so its mirror image about the centre must pass through
    // (50, 75).
    PageOp op = strokeOp("ink", 4, line({10, 20}, {90, 30}, 1));
    op.symmetry = 2;
    op.centre = QPointF(50, 50);
    QImage image = solidImage(QSize(100, 100), Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform before = painter.transform();
    drawStroke(painter, op);
    EXPECT_EQ(painter.transform(), before);
    painter.end();
    EXPECT_NE(qAlpha(image.pixel(50, 25)), 0);
    EXPECT_NE(qAlpha(image.pixel(50, 75)), 0) << "the copy mirrored about y = 50";
    // Flipping the image swaps the stroke and its copy; the small tolerance absorbs antialiasing
    // differences between them.
    EXPECT_LE(maxChannelDifference(image, image.mirrored(false, true)), 3);

    // Under a caller's transform the copies follow it.
    QImage shifted = solidImage(QSize(100, 100), Qt::transparent);
    QPainter moved(&shifted);
    moved.setRenderHint(QPainter::Antialiasing);
    moved.translate(0, 10);
    drawStrokeSegment(moved, op, 5);
    // The caller's translation has to come back, not the identity.
    EXPECT_EQ(moved.transform(), QTransform::fromTranslate(0, 10));
}

// The indexes tested are the first ones beyond each end of the point list.
TEST(Brushes, SegmentsOutsideTheStrokeDrawNothing)
{
    const PageOp op = strokeOp("ink", 4, line({10, 10}, {30, 30}, 1));
    QImage image = solidImage(QSize(40, 40), Qt::transparent);
    QPainter painter(&image);
    drawStrokeSegment(painter, op, -1);
    drawStrokeSegment(painter, op, int(op.points.size()));
    painter.end();
    EXPECT_FALSE(hasInk(image));
}

TEST(Brushes, UnknownBrushPaintsStraightOntoTheLayer)
{
    // Without a buffer a stroke at half opacity darkens where it crosses
    // itself; with one ("ink") it does not.
    const QList<InkPoint> cross = line({10, 30}, {50, 30}, 1) + line({50, 30}, {30, 10}, 1) + line({30, 10}, {30, 50}, 1);
    for (const char *brush : {"crayon", "ink"}) {
        NotebookPage page = blankPage(QSize(60, 60));
        PageOp op = strokeOp(brush, 4, cross);
        // Two half-opaque passes cover 1 - 0.5 * 0.5 = 75 % where one covers 50 %, so a crossing
        // without a buffer is clearly darker.
        op.opacity = 0.5f;
        // painted won't do here, because drawStroke ignores both the opacity and the buffer.
        drawOp(page.layers[0].image, op);
        const int crossing = qAlpha(page.layers[0].image.pixel(30, 30));
        const int single = qAlpha(page.layers[0].image.pixel(20, 30));
        if (QLatin1String(brush) == QLatin1String("crayon"))
            EXPECT_GT(crossing, single + 20) << brush;
        else
            EXPECT_NEAR(crossing, single, 1) << brush;
    }
}

TEST(Brushes, HugeSegmentsStayBounded)
{
    // Dab brushes stamp one dab per spacing along a segment; a damaged file
    // can make that segment a billion pixels long.
    for (const char *brush : {"brush", "shade"}) {
        // At size 4 "brush" is 8 wide with dabs 1.2 apart, so the first long segment alone would
        // need over 800 million stamps without clipping.
        const PageOp op = strokeOp(brush, 4, {{10, 20, 1}, {1e9f, 20, 1}, {-1e9f, -1e9f, 1}});
        QElapsedTimer timer;
        timer.start();
        const QImage image = painted(QSize(200, 40), op);
        // The limit is generous so that a slow machine passes; stamping the full range would far
        // exceed it.
        EXPECT_LT(timer.elapsed(), 10000) << brush;
        // Both ends and the middle of the visible row must keep their paint, which shows that
        // clipping dropped no dab that lands on the image.
        for (int x : {10, 100, 199})
            EXPECT_NE(qAlpha(image.pixel(x, 20)), 0) << brush << " at " << x;
    }
}

}  // namespace
