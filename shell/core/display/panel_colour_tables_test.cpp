// The panel's colour conversion: plain and vivid tables, the posterised
// table, and the colour test that decides on colour refreshes.
#include <gtest/gtest.h>

#include <QImage>

#include <random>
#include <vector>

#include "shell/core/display/panel_colour_tables.h"

namespace {

using panelcolour::tableIndex;

// One input colour with the RGB565 values expected from the plain and the vivid table.
struct TableCase {
    const char *label;
    QRgb colour;
    std::uint16_t plain;
    std::uint16_t vivid;
};

TEST(PanelColourTables, PlainAndVividValues)
{
    // The expected values include the loss to five bits. Muted red (200, 100, 100) has the steps
    // 25, 12 and 12, which stand for (205, 98, 98); plain packing gives 25, 24 and 12, or 0xCB0C,
    // and the vivid colour (228, 88, 88) gives 28, 22 and 11, or 0xE2CB.
    const TableCase cases[] = {
        {"white", qRgb(255, 255, 255), 0xFFFF, 0xFFFF},
        {"near white shares white's entry", qRgb(250, 250, 250), 0xFFFF, 0xFFFF},
        {"black", qRgb(0, 0, 0), 0x0000, 0x0000},
        {"grey is never made vivid", qRgb(128, 128, 128), 0x8410, 0x8410},
        {"pure red stays clamped", qRgb(255, 0, 0), 0xF800, 0xF800},
        {"muted red", qRgb(200, 100, 100), 0xCB0C, 0xE2CB},
        {"muted blue", qRgb(40, 120, 200), 0x2BD9, 0x141D},
    };
    const auto plain = panelcolour::buildPanelTable(false);
    const auto vivid = panelcolour::buildPanelTable(true);
    ASSERT_EQ(plain.size(), 32768u);
    for (const auto &c : cases) {
        // Puts the label into any failure message, since the cases share the same two
        // expectations.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(plain[tableIndex(c.colour)], c.plain);
        EXPECT_EQ(vivid[tableIndex(c.colour)], c.vivid);
    }
}

TEST(PanelColourTables, BoostSnapsColoursByHueAndGreysToBlackOrWhite)
{
    // The rows stay on the intended side of a limit after the loss to five bits. Green 56 becomes
    // 57, a hue of about 13 degrees, which is still red. (150, 130, 130) has too little saturation
    // for a hue and a luma of about 136, under 150, so it turns black; (50, 0, 0) fails the
    // brightness limit of 60 instead.
    const struct {
        const char *label;
        QRgb colour;
        std::uint16_t flat;
    } cases[] = {
        {"red", qRgb(255, 0, 0), 0xF800},
        {"red just below 15 degrees", qRgb(255, 56, 0), 0xF800},
        {"orange", qRgb(255, 128, 0), 0xE360},
        {"yellow", qRgb(255, 255, 0), 0xFFE0},
        {"green", qRgb(0, 255, 0), 0x07E0},
        {"cyan", qRgb(0, 255, 255), 0x07FF},
        {"blue", qRgb(0, 0, 255), 0x001F},
        {"magenta", qRgb(255, 0, 255), 0xF81F},
        {"red again from 330 degrees", qRgb(255, 0, 100), 0xF800},
        {"pale colour by its luma, dark", qRgb(150, 130, 130), 0x0000},
        {"pale colour by its luma, light", qRgb(200, 190, 190), 0xFFFF},
        {"dark saturated colour", qRgb(50, 0, 0), 0x0000},
        {"mid grey", qRgb(160, 160, 160), 0xFFFF},
    };
    const auto plain = panelcolour::buildPanelTable(false);
    const auto flat = panelcolour::buildFlatTable(true, plain);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(flat[tableIndex(c.colour)], c.flat);
    }
    // Equality compares the entries alone, so this shows that the values are the panel table's
    // own, not that the flags came along.
    EXPECT_EQ(panelcolour::buildFlatTable(false, plain), plain);
}

TEST(PanelColourTables, ColourTestSamplesEverySecondPixelOfEverySecondRow)
{
    // Each case colours a single pixel, so the result tells whether that pixel was sampled and
    // passed the threshold. Positions count from the rectangle's corner: (5, 5) in a rectangle
    // starting at (1, 1) is at offset 4, which is even and therefore sampled.
    const struct {
        const char *label;
        QPoint at;
        QRgb colour;
        QRect rect;
        bool colourful;
    } cases[] = {
        {"spread of 25 on a sampled pixel", {4, 4}, qRgb(125, 100, 100), {0, 0, 10, 10}, true},
        {"spread of 24 is still grey", {4, 4}, qRgb(124, 100, 100), {0, 0, 10, 10}, false},
        {"odd column is not sampled", {5, 4}, qRgb(255, 0, 0), {0, 0, 10, 10}, false},
        {"odd row is not sampled", {4, 5}, qRgb(255, 0, 0), {0, 0, 10, 10}, false},
        {"sampling starts at the rectangle's corner", {5, 5}, qRgb(255, 0, 0), {1, 1, 9, 9}, true},
        {"outside the rectangle", {12, 12}, qRgb(255, 0, 0), {0, 0, 10, 10}, false},
        {"the last sampled pixel of a whole row", {18, 18}, qRgb(255, 0, 0), {0, 0, 20, 20}, true},
        {"the last pixel of an odd width and height", {18, 18}, qRgb(255, 0, 0), {0, 0, 19, 19}, true},
        {"one past the last sampled column", {19, 0}, qRgb(255, 0, 0), {0, 0, 20, 20}, false},
        {"sampling starts where the image cuts the rectangle", {0, 0}, qRgb(255, 0, 0), {-1, -1, 10, 10}, true},
        {"an empty rectangle", {0, 0}, qRgb(255, 0, 0), {0, 0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new white picture for each case keeps an earlier case's pixel from being found; white
        // has a spread of 0 and cannot count as coloured.
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixel(c.at, c.colour);
        EXPECT_EQ(panelcolour::isColourful(image, c.rect), c.colourful);
    }
}

TEST(PanelColourTables, OnlyThePlainTableIsTakenForArithmetic)
{
    const auto plain = panelcolour::buildPanelTable(false);
    const auto vivid = panelcolour::buildPanelTable(true);
    EXPECT_TRUE(plain.plain());
    EXPECT_FALSE(vivid.plain());
    // The flag follows the entries, not the function that built them: snapped entries differ from
    // the arithmetic, while the tables returned without boost keep the answer of the table passed
    // in.
    EXPECT_FALSE(panelcolour::buildFlatTable(true, plain).plain());
    EXPECT_TRUE(panelcolour::buildFlatTable(false, plain).plain());
    EXPECT_FALSE(panelcolour::buildFlatTable(false, vivid).plain());
}

TEST(PanelColourTables, WritingAnAreaGivesEachPixelItsTableValue)
{
    // Every index once, with random bits below the index bits, in a picture
    // of odd width; the area starts off its corner and the panel is wider.
    std::mt19937 random(565);
    QImage picture(181, 190, QImage::Format_RGB32);
    // The picture has 34390 pixels, so the index starts again at 0 after 32768 of them.
    for (int i = 0; i < picture.width() * picture.height(); ++i) {
        const int index = i % panelcolour::tableSize;
        const QRgb colour = qRgb((index >> 10) << 3, ((index >> 5) & 31) << 3, (index & 31) << 3);
        // The random bits fall in the low three bits of each channel, which are zero in colour,
        // and in the alpha byte, so the table index stays the same. A conversion that let them
        // through would give wrong values.
        picture.setPixel(i % picture.width(), i / picture.width(), colour | (random() & 0xFF070707));
    }
    const QRect area(3, 2, 177, 185);
    const int stride = 200;
    const auto plain = panelcolour::buildPanelTable(false);
    const auto vivid = panelcolour::buildPanelTable(true);
    const auto flat = panelcolour::buildFlatTable(true, plain);
    for (const auto *table : {&plain, &vivid, &flat}) {
        SCOPED_TRACE(table == &plain ? "plain" : table == &vivid ? "vivid" : "flat");
        // The fill value marks pixels that must stay untouched. The area goes to panel position
        // (1, 1), leaving a border on all four sides where a write outside the area would show.
        std::vector<std::uint16_t> panel(std::size_t(stride) * 200, 0xABCD);
        panelcolour::writePanelPixels(picture, area, *table, panel.data() + stride + 1, stride);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < stride; ++x) {
                const QPoint source(x - 1 + area.left(), y - 1 + area.top());
                const bool inside = x >= 1 && x < 1 + area.width() && y >= 1 && y < 1 + area.height();
                // The picture is read only for points inside the area; outside it, source can lie
                // beyond the picture's edges.
                const std::uint16_t expected = inside ? (*table)[tableIndex(picture.pixel(source))] : 0xABCD;
                // Mismatches are counted, so a broken conversion gives one failure for a table
                // instead of one for each of up to 40000 pixels.
                wrong += panel[std::size_t(y) * stride + x] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
