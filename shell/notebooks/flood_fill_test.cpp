// The fill mask: matching by channel, the scanline fill against a plain
// reference on a noisy picture, the two-pixel ring and the crop.
#include <gtest/gtest.h>

#include <QPainter>

#include <deque>
#include <random>
#include <vector>

#include "shell/notebooks/flood_fill.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using notebook::floodFill;
using notebook::fixtures::solidImage;

// Looks up a mask value by image coordinates, with rect as floodFill reported it. Pixels outside
// the crop read as 0, so tests can ask about the whole image.
uchar maskAt(const QImage &mask, const QRect &rect, int x, int y)
{
    if (!rect.contains(x, y))
        return 0;
    return mask.constScanLine(y - rect.top())[x - rect.left()];
}

TEST(FloodFill, SeedOutsideGivesNothing)
{
    const QImage image = solidImage(QSize(20, 10), Qt::white);
    // The seeds lie just past the left, right and bottom edges: in a 20 by 10 image the last valid
    // x is 19 and the last y is 9.
    for (QPoint seed : {QPoint(-1, 0), QPoint(20, 5), QPoint(3, 10)}) {
        // Starts with other values so that the checks below prove the rect was reset.
        QRect rect(1, 2, 3, 4);
        const QImage mask = floodFill(image, seed, 48, &rect);
        EXPECT_TRUE(rect.isNull());
        EXPECT_EQ(rect.topLeft(), QPoint(0, 0));
        ASSERT_EQ(mask.size(), image.size());
        EXPECT_EQ(mask.format(), QImage::Format_Alpha8);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                ASSERT_EQ(mask.constScanLine(y)[x], 0);
    }
}

// Every pixel is filled, so none is left for the ring to take, and the growth by two pixels is
// clipped back to the image.
TEST(FloodFill, EmptyPageFillsEverythingWithoutARing)
{
    const QImage image = solidImage(QSize(37, 23), Qt::white);
    QRect rect;
    const QImage mask = floodFill(image, QPoint(5, 5), 48, &rect);
    EXPECT_EQ(rect, image.rect());
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            ASSERT_EQ(mask.constScanLine(y)[x], 255);
}

// Around 100 a tolerance of 48 admits 52 and 148 but not 51 or 149. The last case shifts all three
// channels by 48 and still matches, so the differences are not added up.
TEST(FloodFill, ToleranceIsPerChannelAndInclusive)
{
    struct Case {
        QRgb right;
        bool reached;
    } cases[] = {
        {qRgb(148, 100, 100), true},  {qRgb(149, 100, 100), false}, {qRgb(100, 52, 100), true},
        {qRgb(100, 51, 100), false},  {qRgb(100, 100, 148), true},  {qRgb(148, 52, 148), true},
    };
    for (const Case &c : cases) {
        QImage image = solidImage(QSize(20, 6), QColor(100, 100, 100));
        for (int y = 0; y < 6; ++y)
            for (int x = 10; x < 20; ++x)
                image.setPixel(x, y, c.right);
        QRect rect;
        const QImage mask = floodFill(image, QPoint(2, 2), 48, &rect);
        // The seed is in the left half, so this pixel in the right half is 255 only if the fill
        // crossed the border at x = 10.
        EXPECT_EQ(maskAt(mask, rect, 15, 3) == 255, c.reached) << std::hex << c.right;
        if (!c.reached) {
            // The ring reaches two pixels into the other colour.
            EXPECT_EQ(maskAt(mask, rect, 10, 3), 1);
            EXPECT_EQ(maskAt(mask, rect, 11, 3), 1);
            EXPECT_EQ(maskAt(mask, rect, 12, 3), 0);
            // Filled columns 0..9 plus two of ring give 0..11, a width of 12; the rows already
            // span the full height.
            EXPECT_EQ(rect, QRect(0, 0, 12, 6));
        }
    }
}

TEST(FloodFill, InsideAnAntialiasedCircle)
{
    QImage image = solidImage(QSize(120, 120), Qt::white);
    {
        // The enclosing scope ends the painter before the image is read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(QPointF(60, 60), 40, 40);
    }
    QRect rect;
    const QImage mask = floodFill(image, QPoint(60, 60), 48, &rect);
    // A pen 3 wide on radius 40 covers radii 38.5 to 41.5, so the fill ends near 21 and 98 and the
    // ring adds two pixels. The outer bound spans 18..101, the inner one 20..99, which leaves room
    // for antialiasing.
    EXPECT_TRUE(QRect(18, 18, 84, 84).contains(rect));
    EXPECT_TRUE(rect.contains(QRect(20, 20, 80, 80)));
    // Outward from the centre along a row: filled while the grey is within
    // 48 of white, then exactly two ring pixels, then nothing.
    int x = 60;
    while (maskAt(mask, rect, x, 60) == 255) {
        ASSERT_GE(qRed(image.pixel(x, 60)), 255 - 48) << x;
        ++x;
    }
    // The pixel that ended the loop must itself fail the tolerance, which shows that the fill did
    // not stop too early.
    EXPECT_LT(qRed(image.pixel(x, 60)), 255 - 48);
    EXPECT_EQ(maskAt(mask, rect, x, 60), 1);
    EXPECT_EQ(maskAt(mask, rect, x + 1, 60), 1);
    EXPECT_EQ(maskAt(mask, rect, x + 2, 60), 0);
    EXPECT_EQ(maskAt(mask, rect, 5, 5), 0) << "outside the circle";
}

TEST(FloodFill, MatchesAPlainFillOnANoisyPicture)
{
    // Two colours at random: the filled region has holes, tongues and
    // islands that the scanline stack must all find.
    std::mt19937 random(42);
    QImage image(97, 61, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random() % 100 < 58 ? qRgb(250, 250, 250) : qRgb(20, 30, 40));
    const QPoint seed(48, 30);
    // The noise may have made this pixel dark, so it is set to the light colour the reference
    // spreads through.
    image.setPixel(seed, qRgb(250, 250, 250));

    const int w = image.width(), h = image.height();
    std::vector<int> reference(w * h, 0);
    std::deque<QPoint> queue{seed};
    // Pixels are marked when queued, not when taken out, so each enters the queue at most once.
    reference[seed.y() * w + seed.x()] = 255;
    while (!queue.empty()) {
        const QPoint p = queue.front();
        queue.pop_front();
        for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + d;
            if (image.rect().contains(q) && reference[q.y() * w + q.x()] == 0 && image.pixel(q) == qRgb(250, 250, 250)) {
                reference[q.y() * w + q.x()] = 255;
                queue.push_back(q);
            }
        }
    }
    // The reference ring is grown over the whole image without bounds or cropping, so an error in
    // floodFill's area limits would show as a difference.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<int> before = reference;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (before[y * w + x] == 0
                    && ((x > 0 && before[y * w + x - 1]) || (x < w - 1 && before[y * w + x + 1])
                        || (y > 0 && before[(y - 1) * w + x]) || (y < h - 1 && before[(y + 1) * w + x])))
                    reference[y * w + x] = 1;
    }

    QRect rect;
    // The two colours differ by at least 210 in each channel, so a tolerance of 10 selects the
    // same pixels as the reference's exact comparison.
    const QImage mask = floodFill(image, seed, 10, &rect);
    // Comparing all pixels also checks that nothing outside the crop should have been marked.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(maskAt(mask, rect, x, y), reference[y * w + x]) << x << "," << y;
}

TEST(FloodFill, MaskIsCroppedToTheAreaAndItsRing)
{
    // A white square inside black: the mask is the square grown by 2.
    QImage image = solidImage(QSize(50, 40), Qt::black);
    for (int y = 10; y < 20; ++y)
        for (int x = 15; x < 30; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    QRect rect;
    const QImage mask = floodFill(image, QPoint(20, 15), 48, &rect);
    // Columns 15..29 grow to 13..31, 19 wide, and rows 10..19 to 8..21, 14 high.
    EXPECT_EQ(rect, QRect(13, 8, 19, 14));
    EXPECT_EQ(mask.size(), rect.size());
    EXPECT_EQ(maskAt(mask, rect, 13, 15), 1);
    EXPECT_EQ(maskAt(mask, rect, 15, 10), 255);
    // This corner is four horizontal or vertical steps from the nearest filled pixel (15, 10), and
    // two passes cover only two.
    EXPECT_EQ(maskAt(mask, rect, 13, 8), 0) << "the ring is four-connected";
}

}  // namespace
