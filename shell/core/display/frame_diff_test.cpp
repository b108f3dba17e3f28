// Finding what changed between two pictures: where, and whether dark
// content became light.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "shell/core/display/frame_diff.h"

namespace {

QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(FrameDiff, ErasedDarkContentIsToldFromOtherChanges)
{
    const struct {
        const char *label;
        QRgb before;
        QRgb after;
        bool lightened;
    } cases[] = {
        {"black to white", qRgb(0, 0, 0), qRgb(255, 255, 255), true},
        {"darkest non-black grey to the lightest light grey", qRgb(109, 109, 109), qRgb(171, 171, 171), true},
        {"a grey just too light to count as dark", qRgb(110, 110, 110), qRgb(255, 255, 255), false},
        {"to a grey just too dark to count as light", qRgb(0, 0, 0), qRgb(170, 170, 170), false},
        {"dark blue weighs little", qRgb(0, 0, 255), qRgb(255, 255, 255), true},
        {"white to black", qRgb(255, 255, 255), qRgb(0, 0, 0), false},
    };
    const auto table = panelcolour::buildPanelTable(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QImage before = filled({40, 30}, qRgb(255, 255, 255));
        before.setPixel(20, 10, c.before);
        QImage after = before.copy();
        after.setPixel(20, 10, c.after);
        const FrameDiff diff = diffFrames(before, before.rect(), after, table);
        EXPECT_EQ(diff.bounds(), QRect(20, 10, 1, 1));
        EXPECT_EQ(diff.lightened, c.lightened);
    }
}

TEST(FrameDiff, AnAreaIsComparedWithAPictureOfItsOwnSize)
{
    const auto table = panelcolour::buildPanelTable(false);
    QImage before = filled({200, 100}, qRgb(255, 255, 255));
    before.setPixel(10, 10, qRgb(0, 0, 0));  // outside the area: ignored
    QImage after = filled({20, 10}, qRgb(255, 255, 255));
    after.setPixel(3, 2, qRgb(0, 0, 0));
    after.setPixel(15, 7, qRgb(0, 0, 0));
    const FrameDiff diff = diffFrames(before, QRect(50, 40, 20, 10), after, table);
    EXPECT_EQ(diff.bounds(), QRect(QPoint(3, 2), QPoint(15, 7)));
    EXPECT_EQ(diff.first[2], 3);
    EXPECT_EQ(diff.last[7], 15);
    EXPECT_EQ(diff.first[4], -1);
    EXPECT_FALSE(diff.lightened);

    EXPECT_FALSE(diffFrames(before, QRect(50, 40, 20, 10), filled({20, 10}, qRgb(252, 252, 252)), table).changed());
}

TEST(FrameDiff, TheFirstLongestQuietRunSplitsAChange)
{
    const auto table = panelcolour::buildPanelTable(false);
    const QImage before = filled({100, 200}, qRgb(255, 255, 255));
    QImage after = before.copy();
    {
        QPainter painter(&after);
        // Rows 0-9, 40-49 and 80-89 changed: two runs of 30 unchanged rows.
        painter.fillRect(QRect(5, 0, 10, 10), Qt::black);
        painter.fillRect(QRect(50, 40, 5, 10), Qt::black);
        painter.fillRect(QRect(20, 80, 30, 10), Qt::black);
    }
    const auto parts = splitAtQuietRun(diffFrames(before, before.rect(), after, table), 24);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, QRect(5, 0, 10, 10));
    EXPECT_EQ(parts->second, QRect(QPoint(20, 40), QPoint(54, 89)));
    EXPECT_FALSE(splitAtQuietRun(diffFrames(before, before.rect(), after, table), 31));
    EXPECT_FALSE(splitAtQuietRun(diffFrames(before, before.rect(), before, table), 1));
}

}  // namespace
