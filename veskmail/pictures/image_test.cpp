// Picture bytes: header probe, bounded decode, shrink and the encoders.

#include "veskmail/pictures/image.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/pictures/test_pictures.h"

namespace vesk::pictures {
namespace {

using testing::gif;
using testing::solid;

// The same GIF with another screen size in its header.
std::string withScreen(std::string bytes, int width, int height) {
    bytes[6] = char(width & 0xFF);
    bytes[7] = char(width >> 8);
    bytes[8] = char(height & 0xFF);
    bytes[9] = char(height >> 8);
    return bytes;
}

TEST(ImageTest, ProbeTellsFormatAndSize) {
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<Format> format;
        int width, height;
    } cases[] = {
        {"png", *encodePng(solid(17, 5, {1, 2, 3, 255})), Format::Png, 17, 5},
        {"jpeg", *encodeJpeg(solid(30, 8, {1, 2, 3, 255}), 85), Format::Jpeg, 30, 8},
        {"gif", gif(9, 4), Format::Gif, 9, 4},
        {"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(40, '\0'), std::nullopt, 0, 0},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", std::nullopt, 0, 0},
        {"png signature only", "\x89PNG\r\n\x1a\n", std::nullopt, 0, 0},
        {"empty", "", std::nullopt, 0, 0},
    };
    for (const auto &c : cases) {
        const auto got = probe(c.bytes);
        ASSERT_EQ(got.has_value(), c.format.has_value()) << c.name;
        if (!got)
            continue;
        EXPECT_EQ(got->format, *c.format) << c.name;
        EXPECT_EQ(got->width, c.width) << c.name;
        EXPECT_EQ(got->height, c.height) << c.name;
    }
}

TEST(ImageTest, AGifDecodesToItsFirstFrame) {
    const std::string animated = gif(6, 4, /*frames=*/3);
    const auto header = probe(animated);
    ASSERT_TRUE(header);
    const auto picture = decode(animated, *header);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 6);
    EXPECT_EQ(picture->height, 4);
    // The first frame is palette entry 1 (white) everywhere; later ones are black.
    EXPECT_EQ(picture->rgba[0], 255);
    EXPECT_EQ(picture->rgba[picture->rgba.size() - 2], 255);
}

TEST(ImageTest, DataBeyondTheHeadersSizeIsRefused) {
    struct Case {
        const char *name;
        std::string bytes;
        Probe header;
    } cases[] = {
        // A header that claims a smaller picture than the data holds.
        {"png", *encodePng(solid(200, 200, {9, 9, 9, 255})), {Format::Png, 10, 10}},
        {"jpeg", *encodeJpeg(solid(64, 64, {9, 9, 9, 255}), 85), {Format::Jpeg, 8, 8}},
        // A GIF whose frame is larger than its screen.
        {"gif frame", withScreen(gif(40, 30), 8, 8), {Format::Gif, 8, 8}},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(decode(c.bytes, c.header)) << c.name;
        const auto honest = probe(c.bytes);
        ASSERT_TRUE(honest) << c.name;
        EXPECT_EQ(decode(c.bytes, *honest).has_value(), c.header.format != Format::Gif) << c.name;
    }
}

TEST(ImageTest, BrokenPicturesFailCleanly) {
    // Found by fuzzing: Huffman tables with more codes than a JPEG allows.
    const std::string overflow = vesk::testing::readFile(
        vesk::testing::sourcePath("fuzz/corpus/web_pictures/jpeg-huffman-overflow"));
    const std::string png = *encodePng(solid(30, 20, {1, 2, 3, 255}));
    const std::string jpeg = *encodeJpeg(solid(30, 20, {1, 2, 3, 255}), 85);
    const std::string animated = gif(30, 20);
    const std::string cases[] = {overflow, png.substr(0, png.size() / 2), jpeg.substr(0, jpeg.size() / 2),
                                 animated.substr(0, animated.size() / 2), png.substr(0, 33) + std::string(200, 'x')};
    for (const auto &bytes : cases) {
        const auto header = probe(bytes);
        if (header) {
            EXPECT_FALSE(decode(bytes, *header));
        }
    }
}

TEST(ImageTest, ShrinkAveragesBoxes) {
    // Four columns: red, blue, transparent, white; two rows alike.
    Picture source;
    source.width = 4;
    source.height = 2;
    const std::uint8_t row[] = {200, 0, 0, 255, 0, 0, 100, 255, 0, 0, 0, 0, 255, 255, 255, 255};
    source.rgba.insert(source.rgba.end(), row, row + 16);
    source.rgba.insert(source.rgba.end(), row, row + 16);

    struct Case {
        bool fromJpeg;
        std::vector<std::uint8_t> want;  // 2 × 1
    } cases[] = {
        // Every pixel of the box, opaque.
        {true, {100, 0, 50, 255, 127, 127, 127, 255}},
        // Premultiplied: the transparent pixel adds no colour, only half the alpha.
        {false, {100, 0, 50, 255, 255, 255, 255, 127}},
    };
    for (const auto &c : cases) {
        const Picture out = shrink(source, 2, c.fromJpeg);
        EXPECT_EQ(out.width, 2);
        EXPECT_EQ(out.height, 1);
        EXPECT_EQ(out.rgba, c.want) << c.fromJpeg;
    }
}

TEST(ImageTest, ShrinkKeepsTheProportionsAndAtLeastOneRow) {
    struct Case {
        int w, h, target, wantHeight;
    } cases[] = {{1920, 1080, 960, 540}, {961, 3, 960, 2}, {5000, 4, 960, 1}, {1000, 333, 960, 319}};
    for (const auto &c : cases) {
        const Picture out = shrink(solid(c.w, c.h, {10, 20, 30, 255}), c.target, false);
        EXPECT_EQ(out.width, c.target);
        EXPECT_EQ(out.height, c.wantHeight) << c.w << "x" << c.h;
        EXPECT_EQ(out.rgba.size(), std::size_t(c.target) * std::size_t(c.wantHeight) * 4);
        EXPECT_EQ(out.rgba[1], 20);
    }
}

}  // namespace
}  // namespace vesk::pictures
