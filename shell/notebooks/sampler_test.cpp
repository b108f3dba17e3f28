// Sampler pictures for a person to look at, and the widths they show: every
// brush at pressures 0, 0.5 and 1 ("brushes.png") and every paper template
// ("papers.png"), written into the test's scratch folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/paper.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

constexpr float kSize = 8;
constexpr float kPressures[] = {0.0f, 0.5f, 1.0f};
const QSize kCell(360, 170);
constexpr int kLabelWidth = 170;
constexpr int kHeader = 50;
constexpr int kMeasuredRow = 45;  // y of the straight stroke in a cell

// The folder comes from VESK_TEST_SCRATCH, or is the system's temporary folder when that is not
// set. It is created here because saving an image does not create folders.
QString scratchFile(const char *name)
{
    const QString folder = qEnvironmentVariable("VESK_TEST_SCRATCH", QDir::tempPath());
    QDir().mkpath(folder);
    return folder + "/" + name;
}

// The rows across column x, around the measured stroke, where the layer
// passes a test (the rows of a 40-pixel window, for grainy brushes).
int extent(const QImage &layer, int x, int window, const std::function<bool(QRgb)> &inked)
{
    // Rows 10 to 80 are looked at. The centre line of the wave in the same cell stays between rows
    // 93 and 137, so its ink is not counted unless it reaches 13 rows above that line.
    int rows = 0;
    for (int y = kMeasuredRow - 35; y <= kMeasuredRow + 35; ++y) {
        // One matching pixel in the window counts the whole row, so gaps in a grainy stroke do not
        // lower the result; a window of 1 tests column x alone.
        bool any = false;
        for (int dx = 0; dx < window && !any; ++dx)
            any = inked(layer.pixel(x + dx, y));
        rows += any;
    }
    return rows;
}

// One row of the sampler: expected turns the width from brushWidth into the number of rows the
// picture should show, while window and inked tell extent how to count them. The tolerance is in
// rows too.
struct BrushCase {
    const char *brush;
    // The width the picture should show at a pressure, and how to see it.
    std::function<double(double width)> expected;
    int window;
    std::function<bool(QRgb)> inked;
    double tolerance;
};

// Taking half opacity as the edge leaves out the rows that a smoothed stroke only touches lightly.
bool halfOpaque(QRgb pixel)
{
    return qAlpha(pixel) >= 128;
}

bool anyInk(QRgb pixel)
{
    return qAlpha(pixel) > 0;
}

// The eraser is measured the other way round: its layer starts opaque, and the rows that lost
// their opacity are the stroke's width.
bool cleared(QRgb pixel)
{
    return qAlpha(pixel) < 128;
}

double plain(double width)
{
    return width;
}

QList<InkPoint> wave(double top, float pressure)
{
    QList<InkPoint> points;
    for (int x = 20; x <= 340; x += 4)
        points.append(filePoint(x, top + 22 * std::sin(x / 30.0), pressure));
    return points;
}

TEST(Sampler, EveryBrushAtThreePressures)
{
    // For calligraphy a width of 8 should show 2 * 1.6 * 8 * 0.7071 + 1.2 = 19.3 rows. The formula
    // for "brush" cuts the width to a whole number of at least 2, so a width of 0 still expects
    // 1.7 rows.
    const BrushCase cases[] = {
        {"ink", plain, 1, halfOpaque, 1.5},
        {"pencil", plain, 40, anyInk, 2},
        {"brush", [](double w) { return 0.85 * std::max(int(w), 2); }, 1, halfOpaque, 0.2 * 16 + 1},
        {"marker", plain, 1, halfOpaque, 1.5},
        {"highlighter", plain, 1, halfOpaque, 1.5},
        {"shade", [](double w) { return double(int(w)); }, 40, anyInk, 2},
        // A flat nib at 45°: 1.6 widths along each axis, both ways, and its outline.
        {"calligraphy", [](double w) { return 2 * 1.6 * w * 0.7071067811865476 + 1.2; }, 1, halfOpaque, 1.5},
        {"eraser", plain, 1, cleared, 1.5},
    };
    // The height follows the table: eight cases give 50 + 8 * 170 = 1410 pixels, and a new case
    // gets its row without a change here.
    QImage sampler(kLabelWidth + 3 * kCell.width(), kHeader + int(std::size(cases)) * kCell.height(),
                   QImage::Format_ARGB32_Premultiplied);
    sampler.fill(Qt::white);
    QPainter out(&sampler);
    out.setFont(QFont("DejaVu Sans", 20));
    out.setPen(Qt::black);
    for (int column = 0; column < 3; ++column)
        out.drawText(QRect(kLabelWidth + column * kCell.width(), 0, kCell.width(), kHeader), Qt::AlignCenter,
                     QString("pressure %1").arg(kPressures[column]));

    for (int row = 0; row < int(std::size(cases)); ++row) {
        const BrushCase &c = cases[row];
        const int top = kHeader + row * kCell.height();
        out.setPen(Qt::black);
        out.drawText(QRect(10, top, kLabelWidth - 10, kCell.height()), Qt::AlignVCenter, c.brush);
        for (int column = 0; column < 3; ++column) {
            const float pressure = kPressures[column];
            NotebookPage page = blankPage(kCell);
            // Erasing shows only where there is something to remove, so this layer is filled with
            // opaque grey before the strokes are added.
            if (QLatin1String(c.brush) == QLatin1String("eraser"))
                page.layers[0].image.fill(QColor(90, 90, 90));
            const QColor colour = QLatin1String(c.brush) == QLatin1String("highlighter") ? QColor(255, 220, 0)
                                                                                         : QColor(20, 40, 120);
            addOp(page, 0, strokeOp(c.brush, kSize, line({20, kMeasuredRow}, {340, kMeasuredRow}, pressure), colour));
            addOp(page, 0, strokeOp(c.brush, kSize, wave(115, pressure), colour));

            const double width = brushWidth(c.brush, kSize, pressure);
            // Column 180 is the middle of the straight stroke, well away from its ends at 20 and
            // 340.
            const int measured = extent(page.layers[0].image, 180, c.window, c.inked);
            EXPECT_NEAR(measured, c.expected(width), c.tolerance) << c.brush << " at " << pressure;

            const QPoint corner(kLabelWidth + column * kCell.width(), top);
            out.drawImage(corner, renderPage(page, false, QSize(-1, -1)));
            out.setPen(QColor(200, 200, 200));
            out.drawRect(QRect(corner, kCell).adjusted(0, 0, -1, -1));
        }
    }
    out.end();
    const QString file = scratchFile("brushes.png");
    ASSERT_TRUE(sampler.save(file));
    std::printf("brush sampler: %s\n", qPrintable(file));
}

TEST(Sampler, EveryPaperTemplate)
{
    // A 1400 x 2100 page at 0.3 of its size, as a large thumbnail.
    const QSize tile(420, 630);
    const QStringList names = paperNames();
    const int columns = 5;
    // Rounds up, so that a last row that is not full still gets its space: 11 names would give 15
    // / 5 = 3 rows.
    const int rows = (int(names.size()) + columns - 1) / columns;
    QImage sampler(columns * (tile.width() + 20) + 20, rows * (tile.height() + 60) + 20, QImage::Format_ARGB32_Premultiplied);
    sampler.fill(QColor(225, 225, 225));
    QPainter out(&sampler);
    out.setFont(QFont("DejaVu Sans", 20));
    for (int i = 0; i < names.size(); ++i) {
        const NotebookPage page = blankPage(QSize(1400, 2100), names[i]);
        const QImage rendered = renderPage(page, true, tile);
        // A single pixel that is not white is enough to count as drawn. Every template but "blank"
        // must draw something, so a name that renders as empty paper fails.
        const bool drawn = maxChannelDifference(rendered, solidImage(tile, Qt::white)) != 0;
        EXPECT_EQ(drawn, names[i] != "blank") << names[i].toStdString();
        // Tile 7 lands in column 2 of row 1, at (20 + 2 * 440, 60 + 690) = (900, 750); its name
        // goes into the gap above it.
        const QPoint corner(20 + (i % columns) * (tile.width() + 20), 60 + (i / columns) * (tile.height() + 60));
        out.setPen(Qt::black);
        out.drawText(QRect(corner - QPoint(0, 50), QSize(tile.width(), 50)), Qt::AlignCenter, names[i]);
        out.drawImage(corner, rendered);
    }
    out.end();
    const QString file = scratchFile("papers.png");
    ASSERT_TRUE(sampler.save(file));
    std::printf("paper sampler: %s\n", qPrintable(file));
}

}  // namespace
