// The display adapter: which rows become bands, when one whole-screen update
// is sent instead, the RGB565 bytes of a pixel, and Present end to end over
// a screen in memory that records its updates.
#include "newsleaf/cmd/newsleaf/fb_display.h"

#include <gtest/gtest.h>

#include <string>

namespace newsleaf {
namespace {

// A picture of width x height white pixels with the listed rows changed.
std::vector<std::uint8_t> withRows(int width, int height, const std::vector<int> &rows)
{
    std::vector<std::uint8_t> picture(std::size_t(width) * height * 4, 0xFF);
    // Only the green byte of the row's first pixel is cleared, so one differing byte has to mark
    // the whole row as changed.
    for (int row : rows)
        picture[std::size_t(row) * width * 4 + 1] = 0;
    return picture;
}

// Counts from first in steps, leaving out end: range(0, 1782, 15) stops at 1770 and has 119 rows.
std::vector<int> range(int first, int end, int step = 1)
{
    std::vector<int> rows;
    for (int row = first; row < end; row += step)
        rows.push_back(row);
    return rows;
}

// Runs changedBands without a screen. Rows 10 and 26 have 15 equal rows between them and join; 10
// and 27 have 16 and do not. The chain shows that the gap is measured from the last row of the
// growing band: 5 to 50 spans 46 rows, yet each gap is only 14 equal rows.
TEST(FbDisplay, ChangedRowsCloserThan16JoinOneBand)
{
    const struct {
        const char *what;
        std::vector<int> rows;
        std::vector<Band> bands;
    } cases[] = {
        {"nothing", {}, {}},
        {"rows 10 and 26", {10, 26}, {{10, 27}}},
        {"rows 10 and 27", {10, 27}, {{10, 11}, {27, 28}}},
        {"first and last", {0, 99}, {{0, 1}, {99, 100}}},
        {"a chain of short gaps", {5, 20, 35, 50}, {{5, 51}}},
        {"a run", range(40, 60), {{40, 60}}},
    };
    const int width = 3, height = 100;
    const auto white = withRows(width, height, {});
    for (const auto &c : cases) {
        const Changes changes = changedBands(white, withRows(width, height, c.rows), width, height);
        EXPECT_EQ(changes.bands, c.bands) << c.what;
        // The chain's band covers 46 rows but only 4 of them changed, so this count cannot be
        // taken from the band heights.
        EXPECT_EQ(changes.changedRows, int(c.rows.size())) << c.what;
    }
}

// Each height is tried at its limit and one row above it: 2160 * 55 / 100 is 1188, and 1696 * 55 /
// 100 rounds down to 932. Reaching the limit is not enough, it must be passed.
TEST(FbDisplay, MoreThan55PercentOfTheRowsIsAWholeScreen)
{
    const struct {
        int changed;
        int height;
        bool whole;
    } cases[] = {{1188, 2160, false}, {1189, 2160, true}, {932, 1696, false}, {933, 1696, true}, {0, 2160, false}};
    for (const auto &c : cases)
        EXPECT_EQ(wantsWholeScreen(c.changed, c.height), c.whole) << c.changed << " of " << c.height;
}

// The pure colours show which bits each channel fills: red the top five, green the middle six,
// blue the low five. White with alpha 0 and with alpha 255 gives the same bytes, as alpha is
// dropped. The last case mixes bits so that a wrong shift or mask shows.
TEST(FbDisplay, PixelsBecomeLittleEndianRgb565)
{
    const struct {
        std::uint8_t red, green, blue, alpha;
        std::uint8_t low, high;
    } cases[] = {
        {255, 255, 255, 0, 0xFF, 0xFF}, {255, 255, 255, 255, 0xFF, 0xFF}, {255, 0, 0, 255, 0x00, 0xF8},
        {0, 255, 0, 255, 0xE0, 0x07},   {0, 0, 255, 255, 0x1F, 0x00},     {0, 0, 0, 255, 0x00, 0x00},
        {0x12, 0x34, 0x56, 7, 0xAA, 0x11},
    };
    for (const auto &c : cases) {
        const std::vector<std::uint8_t> rgba = {c.red, c.green, c.blue, c.alpha};
        // No case expects 0x5A in either byte, so a pixel left unwritten fails.
        std::vector<std::uint8_t> screen = {0x5A, 0x5A};
        convertRows(rgba, screen, 1, 0, 1);
        EXPECT_EQ(screen, (std::vector<std::uint8_t>{c.low, c.high})) << int(c.red) << "," << int(c.green) << ","
                                                                       << int(c.blue);
    }
}

// A shared screen in memory that records what the adapter asks to show.
class RecordingScreen : public qtfb::Screen {
public:
    // Two bytes for each RGB565 pixel, all white at the start.
    RecordingScreen(int width, int height) : pixels(std::size_t(width) * height * 2, 0xFF) {}
    // Hands out the vector's own memory, so what the adapter writes can be read back from pixels.
    std::span<std::uint8_t> Shm() override { return pixels; }
    vesk::base::Result<void> FullUpdate() override
    {
        updates.push_back("full");
        return {};
    }
    vesk::base::Result<void> PartialUpdate(int x, int y, int w, int h) override
    {
        // Recorded as "x,y wxh": the band of rows 10 to 26 at width 954 reads "0,10 954x17".
        updates.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                          std::to_string(h));
        return {};
    }
    vesk::base::Result<void> RequestFullRefresh() override
    {
        updates.push_back("deep");
        return {};
    }

    std::vector<std::uint8_t> pixels;
    std::vector<std::string> updates;
};

// Each case presents a white picture first, which gives the adapter something to compare with, and
// then the same picture with the listed rows changed. The row counts sit on both sides of the 55 %
// limit at two screen sizes.
TEST(FbDisplay, PresentSendsWhatChangedSinceTheLastPicture)
{
    const struct {
        const char *what;
        int width, height;
        std::vector<int> rows;
        std::vector<std::string> updates;
    } cases[] = {
        {"the same picture", 954, 1696, {}, {}},
        {"rows 10 and 26", 954, 1696, {10, 26}, {"0,10 954x17"}},
        {"rows 10 and 27", 954, 1696, {10, 27}, {"0,10 954x1", "0,27 954x1"}},
        {"932 of 1696 rows", 954, 1696, range(0, 932), {"0,0 954x932"}},
        {"933 of 1696 rows", 954, 1696, range(0, 933), {"full"}},
        // Gap rows inside a band count as converted, not as changed.
        {"119 rows 15 apart", 1620, 2160, range(0, 1782, 15), {"0,0 1620x1771"}},
        {"1188 of 2160 rows", 1620, 2160, range(100, 1288), {"0,100 1620x1188"}},
        {"1189 of 2160 rows", 1620, 2160, range(100, 1289), {"full"}},
    };
    for (const auto &c : cases) {
        RecordingScreen screen(c.width, c.height);
        FbDisplay display(screen, c.width, c.height);
        const auto white = withRows(c.width, c.height, {});
        display.Present({white, c.width, c.height});
        // The first picture is always the whole screen, even all white.
        ASSERT_EQ(screen.updates, std::vector<std::string>{"full"}) << c.what;
        // Drops the opening "full", so that the list compared below holds the second Present
        // alone.
        screen.updates.clear();
        display.Present({withRows(c.width, c.height, c.rows), c.width, c.height});
        EXPECT_EQ(screen.updates, c.updates) << c.what;
    }
}

// Presents three times on one display: all black, two changed rows, then the same picture again.
// The third call adds no update only if the second one copied its bands into the kept picture.
TEST(FbDisplay, OnlyTheBandsAreWrittenAndThePreviousPictureMovesOn)
{
    const int width = 4, height = 40;
    RecordingScreen screen(width, height);
    FbDisplay display(screen, width, height);
    std::vector<std::uint8_t> picture(std::size_t(width) * height * 4, 0);
    display.Present({picture, width, height});
    // Black is 0x0000 in RGB565, so all 320 bytes, 0xFF before, must now be zero.
    EXPECT_EQ(std::count(screen.pixels.begin(), screen.pixels.end(), 0), std::ptrdiff_t(screen.pixels.size()));

    // Rows 3 and 30 change; the screen outside their bands is marked to show
    // that nothing else is written.
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0x77);
    // Byte 0 of a pixel is red and byte 2 is blue, so row 3 turns red and row 30 blue. The 26
    // equal rows between them keep them in two bands.
    for (int x = 0; x < width; ++x) {
        picture[(3 * width + x) * 4] = 0xFF;
        picture[(30 * width + x) * 4 + 2] = 0xFF;
    }
    display.Present({picture, width, height});
    for (int row = 0; row < height; ++row) {
        const std::uint8_t low = screen.pixels[std::size_t(row) * width * 2];
        const std::uint8_t high = screen.pixels[std::size_t(row) * width * 2 + 1];
        // The low byte comes first in memory: 0x00 then 0xF8 make 0xF800, pure red.
        const int word = low | high << 8;
        if (row == 3)
            EXPECT_EQ(word, 0xF800);
        else if (row == 30)
            EXPECT_EQ(word, 0x001F);
        else
            EXPECT_EQ(word, 0x7777) << row;
    }
    EXPECT_EQ(screen.updates, (std::vector<std::string>{"full", "0,3 4x1", "0,30 4x1"}));
    // Nothing differs now, so no band is found and the count stays at three.
    display.Present({picture, width, height});
    EXPECT_EQ(screen.updates.size(), 3u);

    display.DeepRefresh();
    EXPECT_EQ(screen.updates.back(), "deep");
}

// The second picture has only 10 of the panel's 40 rows. Rows 10 to 39 have nothing to be compared
// with and count as unchanged, so only row 2 is sent and the rest of the screen keeps the first
// picture.
TEST(FbDisplay, APictureShorterThanThePanelIsComparedAsFarAsItGoes)
{
    const int width = 4, height = 40;
    RecordingScreen screen(width, height);
    FbDisplay display(screen, width, height);
    const auto full = withRows(width, height, {});
    display.Present({full, width, height});
    auto shorter = withRows(width, 10, {2});
    display.Present({shorter, width, 10});
    EXPECT_EQ(screen.updates, (std::vector<std::string>{"full", "0,2 4x1"}));
}

}  // namespace
}  // namespace newsleaf
