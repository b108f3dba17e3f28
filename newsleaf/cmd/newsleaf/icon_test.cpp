// The icon: a 256 x 256 RGBA PNG written once, never over what is there.
#include "newsleaf/cmd/newsleaf/icon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/captured_stderr.h"
#include "testing/test_support.h"

namespace newsleaf {
namespace {

using vesk::testing::readFile;
using vesk::testing::TempDir;

// PNG stores integers with the highest byte first. The casts to uint8_t keep bytes above 0x7F from
// being sign-extended where char is signed.
std::uint32_t bigEndian(const std::string &bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

TEST(Icon, IsA256SquareRgbaPngWithMode0644)
{
    TempDir dir;
    // The mode given to open is reduced by the umask, so it is fixed here to let 0644 through
    // whole.
    vesk::testing::ScopedUmask mask(022);
    ensureIcon(dir.path());
    const std::string png = readFile(dir.file("icon.png"));
    // The signature takes 8 bytes and the IHDR chunk 25, so every offset read below exists.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), 256u);
    EXPECT_EQ(bigEndian(png, 20), 256u);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // red, green, blue and alpha
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("icon.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    // The picture has ink and paper, and transparent corners.
    const auto pixels = iconPixels();
    ASSERT_EQ(pixels.size(), 256u * 256 * 4);
    // Byte 3 is the alpha of the top left pixel, which lies outside the page and is never painted.
    EXPECT_EQ(pixels[3], 0);
    const std::size_t centre = (128 * 256 + 128) * 4;
    EXPECT_EQ(pixels[centre + 3], 255);
}

// The existing file is no PNG at all, yet it stays: being there is what counts, not the content.
TEST(Icon, IsWrittenOnlyWhenMissing)
{
    TempDir dir;
    vesk::testing::writeFile(dir.file("icon.png"), "the person's own icon");
    ensureIcon(dir.path());
    EXPECT_EQ(readFile(dir.file("icon.png")), "the person's own icon");
}

// The message is joined from three places: "icon: " from ensureIcon, "open" and the path from
// writeNew, and the system's text for the errno.
TEST(Icon, AFailureIsLogged)
{
    CapturedStderr err;
    ensureIcon("/nonexistent-folder");
    EXPECT_NE(err.text().find(" icon: open /nonexistent-folder/icon.png: No such file or directory\n"),
              std::string::npos)
        << err.text();
}

}  // namespace
}  // namespace newsleaf
