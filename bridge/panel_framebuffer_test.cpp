/*
 * Checks the creation of the shared file and the copying from it into the bridge's image. The
 * first tests look at size, mode, content and the replacement of whatever held the name. The
 * others write known bytes to a file, copy a rectangle and compare the pixels inside and outside
 * it, including a file that ends too early.
 */
#include "bridge/panel_framebuffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace {

using vesk::testing::ScopedUmask;
using vesk::testing::TempDir;
using vesk::testing::readFile;
using vesk::testing::writeFile;

TEST(SharedFramebuffer, IsWhiteOfExactlyThePanelSizeAndOpenToAll)
{
    TempDir dir;
    // This umask would turn a requested 0666 into 0644, so the mode below shows that it is set
    // explicitly.
    ScopedUmask mask(022);
    std::string error;
    const UniqueFd file = createSharedFramebuffer(dir.file("swtfb"), 7, 3, error);
    ASSERT_TRUE(file.valid()) << error;
    // 7 * 3 pixels of two bytes: 42 bytes of 0xFF.
    EXPECT_EQ(readFile(dir.file("swtfb")), std::string(7 * 3 * 2, '\xFF'));
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("swtfb").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST(SharedFramebuffer, ReplacesAStaleFileAndNeverWritesThroughALink)
{
    TempDir dir;
    const std::string path = dir.file("swtfb");
    const struct {
        const char *label;
        bool link;
    } cases[] = {{"stale file", false}, {"planted link", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(dir.file("victim"), "keep me");
        if (c.link) {
            ASSERT_EQ(::symlink(dir.file("victim").c_str(), path.c_str()), 0);
        } else {
            writeFile(path, "old pixels of another size");
        }
        // Held open, the old inode's number cannot be reused for the new file.
        const UniqueFd old(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat before {};
        // O_PATH with O_NOFOLLOW opened the name itself, so for the link case this is the link's
        // inode and not the victim's.
        ASSERT_EQ(::fstat(old.get(), &before), 0);

        std::string error;
        const UniqueFd file = createSharedFramebuffer(path, 4, 2, error);
        ASSERT_TRUE(file.valid()) << error;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        // A different inode proves that a new file was made and the old one not merely
        // overwritten.
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(readFile(path), std::string(16, '\xFF'));
        EXPECT_EQ(readFile(dir.file("victim")), "keep me");
        ::unlink(path.c_str());
    }
}

TEST(SharedFramebuffer, ReportsTheFailedStep)
{
    TempDir dir;
    std::string error;
    // The parent folder is missing, so the open fails with ENOENT, which is not retried.
    const UniqueFd file = createSharedFramebuffer(dir.file("missing/swtfb"), 4, 2, error);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(error, "create shm: No such file or directory");
}

TEST(PanelFramebuffer, CopiesRowsFromTheSharedFileIntoTheImage)
{
    TempDir dir;
    std::string error;
    PanelFramebuffer panel(5, 4);  // odd width: the image pads its rows, the file does not
    panel.sharedFile = createSharedFramebuffer(dir.file("swtfb"), 5, 4, error);
    ASSERT_TRUE(panel.sharedFile.valid()) << error;
    // Pixel value x*16 + y everywhere in the file.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Each pixel gets its own value, so a shifted row or column shows: (3, 2) holds 3 * 16
            // + 2 = 50.
            const std::uint16_t value = std::uint16_t(x * 16 + y);
            // Low byte first, as the image's 16-bit pixels are read back on a little-endian
            // machine.
            const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                            static_cast<unsigned char>(value >> 8)};
            // The file has no padding: pixel (1, 1) lies at byte (5 + 1) * 2 = 12.
            ASSERT_EQ(::pwrite(panel.sharedFile.get(), bytes, 2, (y * 5 + x) * 2), 2);
        }
    }
    panel.copyFromSharedFile(QRect(1, 1, 3, 2));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Rows are fetched through constScanLine because the image's stride is wider than 5
            // pixels.
            const auto *row = reinterpret_cast<const std::uint16_t *>(panel.framebufferImage.constScanLine(y));
            const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(row[x], inside ? std::uint16_t(x * 16 + y) : std::uint16_t(0xFFFF)) << x << "," << y;
        }
    }
}

TEST(PanelFramebuffer, AShortFileLeavesTheRestOfTheRowAsItWas)
{
    TempDir dir;
    PanelFramebuffer panel(4, 2);
    // 11 bytes where 16 are needed, so the mapping is refused and the rows are read from the file.
    writeFile(dir.file("short"), std::string(4 * 2 + 3, '\0'));  // row 0 and half of row 1's first two pixels
    panel.sharedFile = UniqueFd(::open(dir.file("short").c_str(), O_RDONLY | O_CLOEXEC));
    panel.copyFromSharedFile(panel.panelRect());
    const auto *row1 = reinterpret_cast<const std::uint16_t *>(panel.framebufferImage.constScanLine(1));
    EXPECT_EQ(row1[0], 0u);
    // Byte 10, the last in the file, is this pixel's low byte; the high byte keeps the initial
    // white.
    EXPECT_EQ(row1[1], 0xFF00u);  // low byte read, high byte kept
    EXPECT_EQ(row1[2], 0xFFFFu);
    EXPECT_EQ(row1[3], 0xFFFFu);
}

TEST(PanelFramebuffer, CopyOfAnAreaOutsideThePanelIsEmpty)
{
    PanelFramebuffer panel(4, 2);
    EXPECT_TRUE(panel.copyRect(QRect(10, 10, 3, 3)).isNull());
    EXPECT_TRUE(panel.copyRect(QRect(0, 0, 0, 0)).isNull());
    // From (2, 1) only columns 2 and 3 of row 1 lie on the panel.
    EXPECT_EQ(panel.copyRect(QRect(2, 1, 10, 10)).size(), QSize(2, 1));
}

}  // namespace
