// Paper templates and the vanishing-point handle, probed on rendered images:
// where lines fall, their colours, the smallest dots, and scales that must
// draw nothing.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <limits>

#include "shell/notebooks/paper.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

QImage paperImage(QSize size, const QString &name, double scale)
{
    QImage image = solidImage(size, Qt::white);
    QPainter painter(&image);
    drawPaper(painter, QRectF(QPointF(0, 0), size), name, scale);
    return image;
}

// The centres of the runs of non-white pixels down one column.
QList<double> linesDownColumn(const QImage &image, int x)
{
    QList<double> centres;
    int start = -1;
    // Goes one row past the image, where ink is false, so that a line touching the bottom edge is
    // closed and counted too.
    for (int y = 0; y <= image.height(); ++y) {
        const bool ink = y < image.height() && image.pixel(x, y) != qRgb(255, 255, 255);
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            // y is the first row after the run, so rows 107 and 108 give (107 + 109) / 2 = 108.
            centres << (start + y) / 2.0;
            start = -1;
        }
    }
    return centres;
}

TEST(Paper, LinedPaperOnAFullPage)
{
    const QImage image = paperImage(QSize(1400, 2100), "lines", 1);
    const QList<double> lines = linesDownColumn(image, 700);
    // From 108 in steps of 54 the 37th line is at 2052; the next would be at 2106, below the page.
    ASSERT_EQ(lines.size(), 37);
    EXPECT_NEAR(lines.first(), 108, 0.5);
    EXPECT_NEAR(lines.last(), 2052, 0.5);
    EXPECT_EQ(image.pixel(700, 108), qRgb(150, 170, 200));
}

TEST(Paper, SmallGridMajorLinesAreEveryFifth)
{
    const QImage image = paperImage(QSize(400, 400), "smallgrid", 1);
    // Column 10 lies left of the first vertical line at 27, so it meets horizontal lines only.
    const QList<double> lines = linesDownColumn(image, 10);
    ASSERT_GE(lines.size(), 10);
    EXPECT_NEAR(lines[0], 27, 0.5);
    // Index 4 is the fifth line, 5 * 27 = 135, and the first to take the major colour.
    EXPECT_NEAR(lines[4], 135, 0.5);
    EXPECT_EQ(image.pixel(10, 135), qRgb(120, 140, 175));
    EXPECT_EQ(image.pixel(10, 27), qRgb(150, 170, 200));
}

TEST(Paper, DotsNeverShrinkBelowTheirMinimum)
{
    // At s = 0.2 the radius is 1.2, not 0.44: the dot covers its centre
    // pixel's neighbours too.
    QImage image = solidImage(QSize(60, 60), Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawPaper(painter, QRectF(0, 0, 60, 60), "dots", 0.2);
    }
    // The first dot is centred at (10.8, 10.8).
    const QPoint centre{10, 10};
    EXPECT_NE(image.pixel(centre), qRgb(255, 255, 255));
    EXPECT_NE(image.pixel(centre + QPoint(1, 0)), qRgb(255, 255, 255));
    // The dot spans 9.6 to 12 across, so it tints pixel 9; with a radius of 0.44 it would start at
    // 10.36 and leave that pixel white.
    EXPECT_NE(image.pixel(centre + QPoint(-1, 0)), qRgb(255, 255, 255));
    // Pixel 13 is past the dot's edge at 12, and the next dot is centred at 21.6.
    EXPECT_EQ(image.pixel(centre + QPoint(3, 0)), qRgb(255, 255, 255));
}

TEST(Paper, EveryTemplateDrawsSomethingButBlank)
{
    const QImage white = solidImage(QSize(300, 450), Qt::white);
    // An empty and an unknown name join the list and must leave the page white, as "blank" does.
    for (const QString &name : paperNames() + QStringList{"", "wallpaper"}) {
        const bool drawn = maxChannelDifference(paperImage(QSize(300, 450), name, 1), white) != 0;
        EXPECT_EQ(drawn, paperNames().contains(name) && name != "blank") << name.toStdString();
    }
    EXPECT_EQ(paperNames().size(), 10);
}

TEST(Paper, ScalesThatAreNoPositiveNumberDrawNothing)
{
    const QImage white = solidImage(QSize(50, 50), Qt::white);
    // The comparison s > 0 turns away the first three, including the one that is not a number;
    // infinity passes it and is stopped by the finite check.
    for (double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &name : paperNames())
            EXPECT_EQ(maxChannelDifference(paperImage(QSize(50, 50), name, scale), white), 0) << name.toStdString();
        // The limit covers all the names together at one scale.
        EXPECT_LT(timer.elapsed(), 5000);
    }
}

TEST(Paper, PainterStateIsRestored)
{
    QImage image = solidImage(QSize(100, 100), Qt::white);
    QPainter painter(&image);
    // No template uses this pen or brush, so a setting left behind would show in the comparisons.
    const QPen pen(Qt::red, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::green);
    for (const QString &name : paperNames()) {
        // The same painter serves all the names, so a template that leaked its state is caught at
        // its own name.
        drawPaper(painter, QRectF(0, 0, 100, 100), name, 1);
        EXPECT_EQ(painter.pen(), pen) << name.toStdString();
        EXPECT_EQ(painter.brush().color(), QColor(Qt::green)) << name.toStdString();
    }
}

TEST(Paper, RenderedPageScalesThePaperSpacing)
{
    NotebookPage page = blankPage(QSize(1400, 2100), "lines");
    const QImage image = renderPage(page, true, QSize(300, 450));
    ASSERT_EQ(image.size(), QSize(300, 450));
    const QList<double> lines = linesDownColumn(image, 150);
    ASSERT_GE(lines.size(), 3);
    // The page is shrunk by 300 / 1400, which brings the spacing from 54 to about 11.57 pixels;
    // lines land on whole pixels, hence the tolerance of 1.
    const double spacing = 54.0 * 300 / 1400;
    EXPECT_NEAR(lines[0], 2 * spacing, 1);
    EXPECT_NEAR(lines[1] - lines[0], spacing, 1);
    // The last line is checked against a multiple of the spacing, so an error that grew from line
    // to line would show here.
    EXPECT_NEAR(lines.last(), 2 * spacing + (lines.size() - 1) * spacing, 1);
}

TEST(Paper, VanishingHandleDiscCoversItsRays)
{
    QImage image = solidImage(QSize(200, 200), Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        // The view doubles the point to (100, 100) but not the length, so the rays end 80 pixels
        // out, at 180 for the one to the right.
        drawVanishingHandle(QTransform::fromScale(2, 2), painter, 80, QPointF(50, 50));
    }
    EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 255));
    // 170 lies between the disc's edge at 114 and the ray's end.
    EXPECT_EQ(image.pixel(170, 100), qRgb(0, 0, 0)) << "the ray to the right";
    EXPECT_EQ(image.pixel(100, 170), qRgb(0, 0, 0)) << "the ray downwards";
    // This direction is about 26.6°, between the rays at 22.5° and 45°, and over 3 pixels from the
    // nearer one.
    EXPECT_EQ(image.pixel(140, 120), qRgb(255, 255, 255));
}

}  // namespace
