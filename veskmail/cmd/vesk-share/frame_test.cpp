/*
 * Checks the tile and packet functions on hand-made frames and maps. The join cases set tiles by
 * column and row and compare the rectangles, including their order. The frame tests start from an
 * all-white buffer, change single pixels with setPixel and expect the matching tiles or colours.
 * The packet test takes the header apart byte by byte and decodes the PNG again through libpng, so
 * a mistake in either half shows.
 */
#include "veskmail/cmd/vesk-share/frame.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace vesk::share {
namespace {

const Geometry kPanel{954, 1696};

DirtyMap mapWith(const Geometry &g, std::initializer_list<std::pair<int, int>> tiles) {
    DirtyMap m(size_t(g.columns()) * size_t(g.rows()), false);
    for (auto [c, r] : tiles) m[size_t(c) + size_t(g.columns()) * size_t(r)] = true;
    return m;
}

// name becomes part of the test's name, so it must be unique and hold no spaces; tiles are column
// and row pairs, and want is in pixels, in the order join returns.
struct JoinCase {
    const char *name;
    Geometry g;
    std::vector<std::pair<int, int>> tiles;
    std::vector<Rect> want;
};

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, GivesTheRectangles) {
    const JoinCase &c = GetParam();
    DirtyMap m(size_t(c.g.columns()) * size_t(c.g.rows()), false);
    for (auto [col, row] : c.tiles) m[size_t(col) + size_t(c.g.columns()) * size_t(row)] = true;
    EXPECT_EQ(join(m, c.g.columns(), c.g.rows(), c.g.width, c.g.height), c.want);
}

// Tile edges scale by 32: columns 3 and 4 of row 4 give left 96, right 160, top 128 and bottom
// 160. Column 29 would end at 960 and is cut to 954, while row 52 ends at exactly 1696.
INSTANTIATE_TEST_SUITE_P(
    Cases, Join,
    testing::Values(
        JoinCase{"CornerTileIsClipped", kPanel, {{29, 52}}, {{928, 1664, 954, 1696}}},
        JoinCase{"SideBySideIsOne", kPanel, {{3, 4}, {4, 4}}, {{96, 128, 160, 160}}},
        JoinCase{"StripIsOne", kPanel, {{2, 1}, {2, 2}, {2, 3}}, {{64, 32, 96, 128}}},
        // The wider lower row cannot join the upper run: two rectangles.
        JoinCase{"LShapeIsTwo", kPanel, {{1, 1}, {1, 2}, {2, 2}}, {{32, 32, 64, 64}, {32, 64, 96, 96}}},
        // A run that ends is listed before the runs still open below it.
        JoinCase{"ClosedRunsComeFirst", kPanel, {{0, 0}, {5, 0}, {5, 1}}, {{0, 0, 32, 32}, {160, 0, 192, 64}}},
        // 2 × 2 grid: two dirty is exactly half, still joined; three is the whole screen.
        JoinCase{"ExactlyHalfIsJoined", Geometry{64, 64}, {{0, 0}, {1, 1}}, {{0, 0, 32, 32}, {32, 32, 64, 64}}},
        JoinCase{"OneMoreIsWholeScreen", Geometry{64, 64}, {{0, 0}, {1, 1}, {0, 1}}, {{0, 0, 64, 64}}},
        JoinCase{"NothingDirty", kPanel, {}, {}}),
    [](const auto &info) { return info.param.name; });

TEST(Join, HalfOfThePanelIsJoinedAndOneMoreIsTheScreen) {
    // 30 × 53 = 1590 tiles: 795 dirty is half.
    DirtyMap m(1590, false);
    // These flags are 26 full rows and 15 tiles of row 26, so two runs of different width come
    // out: 2 × 795 = 1590 isn't more than 1590. One flag more makes it 1592.
    for (size_t i = 0; i < 795; ++i) m[i] = true;
    EXPECT_GT(join(m, 30, 53, 954, 1696).size(), 1u);
    m[795] = true;
    EXPECT_EQ(join(m, 30, 53, 954, 1696), (std::vector<Rect>{{0, 0, 954, 1696}}));
}

std::vector<uint8_t> whiteFrame(const Geometry &g) { return std::vector<uint8_t>(g.frameBytes(), 0xFF); }

// Stores v low byte first, the order decodeRect reads.
void setPixel(const Geometry &g, std::vector<uint8_t> &f, int x, int y, uint16_t v) {
    f[(size_t(x) + size_t(g.width) * size_t(y)) * 2] = uint8_t(v & 0xFF);
    f[(size_t(x) + size_t(g.width) * size_t(y)) * 2 + 1] = uint8_t(v >> 8);
}

TEST(DiffTiles, FindsTheTileOfOneChangedPixelAndCopiesOnlyIt) {
    auto last = whiteFrame(kPanel);
    auto current = last;
    // 953 / 32 = 29 and 1695 / 32 = 52, the narrow corner tile; the pixel at 40, 40 falls in tile
    // 1, 1.
    setPixel(kPanel, current, 953, 1695, 0);
    setPixel(kPanel, current, 40, 40, 0x1234);
    const DirtyMap dirty = diffTiles(kPanel, current.data(), last.data());
    EXPECT_EQ(dirty, mapWith(kPanel, {{29, 52}, {1, 1}}));
    copyDirtyTiles(kPanel, dirty, current.data(), last.data());
    EXPECT_EQ(last, current);
}

TEST(DiffTiles, AChangeJustOutsideATileLeavesItClean) {
    auto last = whiteFrame(kPanel);
    auto current = last;
    setPixel(kPanel, current, 32, 0, 0);  // first pixel of column 1
    EXPECT_EQ(diffTiles(kPanel, current.data(), last.data()), mapWith(kPanel, {{1, 0}}));
}

struct ColourCase {
    uint16_t rgb565;
    uint8_t r, g, b;
};

TEST(DecodeRect, ReplicatesTheBits) {
    const ColourCase cases[] = {
        {0xFFFF, 255, 255, 255}, {0x0000, 0, 0, 0}, {0xF800, 255, 0, 0}, {0x07E0, 0, 255, 0},
        {0x001F, 0, 0, 255},     {0x8410, 132, 130, 132}, {0x0821, 8, 4, 8},
    };
    // Pixel (3, 1) is the last of the eight in this frame, at byte 14, so a wrong row offset would
    // read white instead.
    const Geometry g{4, 2};
    for (const ColourCase &c : cases) {
        auto f = whiteFrame(g);
        setPixel(g, f, 3, 1, c.rgb565);
        const auto rgba = decodeRect(g, f.data(), {3, 1}, {4, 2});
        ASSERT_EQ(rgba.size(), 4u);
        EXPECT_EQ(std::vector<int>(rgba.begin(), rgba.end()), (std::vector<int>{c.r, c.g, c.b, 255}))
            << std::hex << c.rgb565;
    }
}

// Gives an empty vector when the read fails; w and h are set last, so the caller's zeros stand and
// its size checks fail.
std::vector<uint8_t> decodePng(const std::string &bytes, int &w, int &h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    w = int(image.width);
    h = int(image.height);
    return out;
}

TEST(Packet, HeaderIsBigEndianAndPayloadIsThePngOfTheRectangle) {
    auto f = whiteFrame(kPanel);
    setPixel(kPanel, f, 300, 258, 0xF800);
    // 300 is 0x012C and 258 is 0x0102, two different bytes each, so a swapped order would show.
    const std::string p = packet(kPanel, f.data(), {300, 258}, {332, 290});
    ASSERT_GT(p.size(), kHeaderSize);
    const auto u = [&](size_t i) { return uint8_t(p[i]); };
    EXPECT_EQ(u(0), 0x01);
    EXPECT_EQ(u(1), 0x2C);  // x = 300
    EXPECT_EQ(u(2) << 8 | u(3), 258);
    EXPECT_EQ(u(4) << 8 | u(5), 32);
    EXPECT_EQ(u(6) << 8 | u(7), 32);
    EXPECT_EQ(u(8), 0);
    EXPECT_EQ(size_t(u(9)) << 24 | size_t(u(10)) << 16 | size_t(u(11)) << 8 | u(12), p.size() - kHeaderSize);
    int w = 0, h = 0;
    const auto rgba = decodePng(p.substr(kHeaderSize), w, h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 32);
    // The red pixel was set at the rectangle's top left corner, so it has to come first, with a
    // white one after it.
    EXPECT_EQ(std::vector<int>(rgba.begin(), rgba.begin() + 4), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<int>(rgba.begin() + 4, rgba.begin() + 8), (std::vector<int>{255, 255, 255, 255}));
}

TEST(Packet, KeepAliveIsAnEmptyPacket) { EXPECT_EQ(keepAlive(), std::string(13, '\0')); }

}  // namespace
}  // namespace vesk::share
