/*
 * Checks the page file names and then real files in a temporary folder, read back to see their
 * size and whether they are grey.
 */
#include "shell/tools/jpeg_pages.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

TEST(JpegPages, NamesCountFromOneWithThreeDigitsAtLeast)
{
    const std::pair<int, const char *> cases[] = {
        {1, "/d/job/page-001.jpg"}, {42, "/d/job/page-042.jpg"}, {999, "/d/job/page-999.jpg"}, {1000, "/d/job/page-1000.jpg"}};
    for (const auto &[number, path] : cases)
        EXPECT_EQ(jpegPagePath(QStringLiteral("/d"), number).toStdString(), path);
}

TEST(JpegPages, GreyJobsWriteGreyFilesAndAFailedSaveStops)
{
    vesk::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    // Saving an image does not create folders, so the job folder has to exist first.
    QDir().mkpath(folder + "/job");
    QImage page(40, 60, QImage::Format_RGB32);
    // Red differs from its green and blue, so a file that reads back as grey shows that the
    // conversion took place.
    page.fill(qRgb(200, 30, 30));
    for (bool colour : {false, true}) {
        JpegPageStep step(colour, folder);
        ASSERT_TRUE(step.writePage(page));
        ASSERT_TRUE(step.writePage(page));
        ASSERT_EQ(step.pages(), (QStringList{jpegPagePath(folder, 1), jpegPagePath(folder, 2)}));
        QImageReader reader(step.pages().at(1), "JPEG");
        const QImage read = reader.read();
        EXPECT_EQ(read.size(), QSize(40, 60));
        EXPECT_EQ(read.isGrayscale(), !colour) << "colour " << colour;
    }
    // A folder where the third page must go: no file, no path kept.
    QDir().mkpath(jpegPagePath(folder, 3));
    // A new step counts from one again: it overwrites pages 1 and 2, then meets the folder at page
    // 3.
    JpegPageStep step(false, folder);
    ASSERT_TRUE(step.writePage(page));
    ASSERT_TRUE(step.writePage(page));
    EXPECT_FALSE(step.writePage(page));
    EXPECT_EQ(step.pages().size(), 2);
}

}  // namespace
