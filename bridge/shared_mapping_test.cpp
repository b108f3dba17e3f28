// The bridge's mapping of the shared framebuffer: copies from it, and a file
// that another process cut short under it.
#include "bridge/shared_mapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/panel_framebuffer.h"
#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

constexpr std::size_t pageBytes = 4096;

UniqueFd fileOf(const std::string &path, std::size_t bytes, unsigned char value)
{
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::vector<unsigned char> content(bytes, value);
    EXPECT_EQ(::pwrite(file.get(), content.data(), bytes, 0), ssize_t(bytes));
    return file;
}

TEST(SharedMapping, CopiesRowsAndReportsAFileCutShortUnderIt)
{
    TempDir dir;
    const UniqueFd file = fileOf(dir.file("swtfb"), 4 * pageBytes, 0x5A);
    SharedMapping mapping;
    ASSERT_TRUE(mapping.map(file.get(), 4 * pageBytes));

    // Three rows of 10 bytes, 100 apart in the file, 16 apart in the target.
    std::vector<unsigned char> target(48, 0);
    ASSERT_TRUE(mapping.copyRows(50, 100, 10, 3, target.data(), 16));
    for (std::size_t i = 0; i < target.size(); ++i)
        EXPECT_EQ(target[i], i % 16 < 10 ? 0x5A : 0) << i;

    // Whole pages gone: the kernel signals a bus error, the copy says false,
    // and the mapping serves again once the file has its size back.
    ASSERT_EQ(::ftruncate(file.get(), 0), 0);
    std::vector<unsigned char> row(pageBytes);
    EXPECT_FALSE(mapping.copyRows(2 * pageBytes, pageBytes, pageBytes, 1, row.data(), pageBytes));
    EXPECT_FALSE(mapping.copyRows(0, pageBytes, pageBytes, 1, row.data(), pageBytes));
    ASSERT_EQ(::ftruncate(file.get(), off_t(4 * pageBytes)), 0);
    EXPECT_TRUE(mapping.copyRows(2 * pageBytes, pageBytes, pageBytes, 1, row.data(), pageBytes));
    EXPECT_EQ(row[0], 0);  // what the file holds now
}

TEST(PanelFramebuffer, AFileCutShortAfterTheFirstCopyKeepsWhatItNoLongerHas)
{
    TempDir dir;
    // 64 x 64 RGB565 pixels: two pages.
    PanelFramebuffer panel(64, 64);
    panel.sharedFile = fileOf(dir.file("swtfb"), 64 * 64 * 2, 0x00);
    panel.copyFromSharedFile(panel.panelRect());
    const auto pixel = [&panel](int x, int y) {
        return reinterpret_cast<const std::uint16_t *>(panel.framebufferImage.constScanLine(y))[x];
    };
    EXPECT_EQ(pixel(63, 63), 0u);

    // Cut to the first page and three bytes: rows 0..31 and a pixel and a
    // half of row 32 are there, and the file's new bytes are 0x11.
    const std::vector<unsigned char> ones(pageBytes + 3, 0x11);
    ASSERT_EQ(::ftruncate(panel.sharedFile.get(), off_t(ones.size())), 0);
    ASSERT_EQ(::pwrite(panel.sharedFile.get(), ones.data(), ones.size(), 0), ssize_t(ones.size()));
    panel.framebufferImage.fill(Qt::white);
    panel.copyFromSharedFile(panel.panelRect());
    EXPECT_EQ(pixel(0, 31), 0x1111u);
    EXPECT_EQ(pixel(0, 32), 0x1111u);
    EXPECT_EQ(pixel(1, 32), 0xFF11u);  // low byte read, high byte kept
    EXPECT_EQ(pixel(2, 32), 0xFFFFu);
    EXPECT_EQ(pixel(63, 63), 0xFFFFu);
}

}  // namespace
