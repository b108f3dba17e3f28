/*
 * Checks that saving the debug picture replaces what lies at its two names and leaves the earlier
 * picture alone on failure. Each case works in a temporary folder of its own. A small red picture
 * is saved there, then the folder is examined for the result, for leftovers and for a bystander
 * file that a link points to.
 */
#include "bridge/debug_picture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;

// Width and height differ, so a picture saved with its sides swapped would be noticed.
QImage redPicture()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

TEST(DebugPicture, WhateverSitsAtTheNamesIsReplacedAndNothingIsWrittenThroughALink)
{
    enum Planted { Nothing, StaleTemp, LinkAtTemp, LinkAtFinal };
    const struct {
        const char *label;
        Planted planted;
    } cases[] = {{"nothing there", Nothing},
                 {"stale temporary file", StaleTemp},
                 {"link at the temporary name", LinkAtTemp},
                 {"link at the final name", LinkAtFinal}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string temp = dir.file("shown.tmp.png"), final = dir.file("shown.png");
        writeFile(dir.file("victim"), "keep me");
        if (c.planted == StaleTemp)
            writeFile(temp, "half a picture");
        // Both link cases point at the victim file, so a write that followed the link would change
        // its text.
        if (c.planted == LinkAtTemp || c.planted == LinkAtFinal) {
            const std::string &link = c.planted == LinkAtTemp ? temp : final;
            ASSERT_EQ(::symlink(dir.file("victim").c_str(), link.c_str()), 0);
        }

        ASSERT_TRUE(saveDebugPicture(redPicture(), QString::fromStdString(temp), QString::fromStdString(final)));
        EXPECT_EQ(readFile(dir.file("victim")), "keep me");
        EXPECT_FALSE(fileExists(temp));
        struct stat info {};
        // lstat looks at the name itself; stat would follow a surviving link and report its target
        // as a regular file.
        ASSERT_EQ(::lstat(final.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        const QImage saved(QString::fromStdString(final));
        EXPECT_EQ(saved.size(), QSize(6, 4));
        // PNG is lossless, so the colour must match exactly.
        EXPECT_EQ(saved.pixelColor(3, 2), QColor(Qt::red));
    }
}

TEST(DebugPicture, AFailedSaveKeepsTheEarlierPicture)
{
    TempDir dir;
    const std::string final = dir.file("shown.png");
    writeFile(final, "earlier picture");
    // The temporary file's folder does not exist, so the file cannot be created.
    EXPECT_FALSE(saveDebugPicture(redPicture(), QString::fromStdString(dir.file("missing/shown.tmp.png")),
                                  QString::fromStdString(final)));
    // Here the folder exists but a null image cannot be encoded, so the writing callback returns
    // false.
    EXPECT_FALSE(saveDebugPicture(QImage(), QString::fromStdString(dir.file("shown.tmp.png")),
                                  QString::fromStdString(final)));
    EXPECT_EQ(readFile(final), "earlier picture");
    EXPECT_FALSE(fileExists(dir.file("shown.tmp.png")));
}

}  // namespace
