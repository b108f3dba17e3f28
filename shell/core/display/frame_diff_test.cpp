// Finding what changed between two pictures: where, and whether dark
// content became light.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "shell/core/display/frame_diff.h"

namespace {

// QImage's size constructor leaves the pixels uninitialised, so the fill is what makes the
// contents defined. Format_RGB32 stores each pixel as one 32-bit word, which is how the comparison
// reads its rows.
QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(FrameDiff, ErasedDarkContentIsToldFromOtherChanges)
{
    // A grey of value v weighs 32 v, because 16 + 11 + 5 = 32. So 109 gives 3488 and is dark
    // (limit 3519) while 110 gives 3520 and is not; 171 gives 5472, which divides to 171 and is
    // light, while 170 stops at the limit. Pure blue weighs only 5 * 255 = 1275, hence dark.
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
        // Copied only after the old colour is set, so the two pictures differ in this single pixel
        // and neither the bounds nor the flag can come from anywhere else.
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
    // Pixel (3, 2) of the small picture is compared with (53, 42) of the large one, and the
    // results stay in area coordinates, without the offset of 50 and 40.
    const FrameDiff diff = diffFrames(before, QRect(50, 40, 20, 10), after, table);
    EXPECT_EQ(diff.bounds(), QRect(QPoint(3, 2), QPoint(15, 7)));
    EXPECT_EQ(diff.first[2], 3);
    EXPECT_EQ(diff.last[7], 15);
    // Row 4 lies between the changed rows 2 and 7, so it is inside the bounds and still keeps -1:
    // the bounds say nothing about a single row.
    EXPECT_EQ(diff.first[4], -1);
    EXPECT_FALSE(diff.lightened);

    // 252 and 255 differ only in their two lowest bits. The bytes are unequal, so the row gets
    // past memcmp, but no column has a different panel value and the row must still count as
    // unchanged.
    EXPECT_FALSE(diffFrames(before, QRect(50, 40, 20, 10), filled({20, 10}, qRgb(252, 252, 252)), table).changed());
}

TEST(FrameDiff, TheFirstLongestQuietRunSplitsAChange)
{
    const auto table = panelcolour::buildPanelTable(false);
    const QImage before = filled({100, 200}, qRgb(255, 255, 255));
    QImage after = before.copy();
    {
        // The inner block ends the painter before the picture is compared.
        QPainter painter(&after);
        // Rows 0-9, 40-49 and 80-89 changed: two runs of 30 unchanged rows.
        painter.fillRect(QRect(5, 0, 10, 10), Qt::black);
        painter.fillRect(QRect(50, 40, 5, 10), Qt::black);
        painter.fillRect(QRect(20, 80, 30, 10), Qt::black);
    }
    // The quiet runs are rows 10-39 and 50-79. Only a strictly longer run replaces the best one,
    // so the first of the two wins. The 110 unchanged rows below row 89 are not a candidate, as
    // the search stops at the last changed row.
    const auto parts = splitAtQuietRun(diffFrames(before, before.rect(), after, table), 24);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, QRect(5, 0, 10, 10));
    // The lower part joins columns 50-54 of rows 40-49 with columns 20-49 of rows 80-89, giving
    // 20-54; the second quiet run stays inside it, since a change is split only once.
    EXPECT_EQ(parts->second, QRect(QPoint(20, 40), QPoint(54, 89)));
    // The longest run is 30 rows, one short of the 31 asked for.
    EXPECT_FALSE(splitAtQuietRun(diffFrames(before, before.rect(), after, table), 31));
    EXPECT_FALSE(splitAtQuietRun(diffFrames(before, before.rect(), before, table), 1));
}

// The comparison pixel by pixel, as plainly as it can be said, for the
// fast one to be checked against.
FrameDiff referenceDiff(const QImage &before, const QRect &area, const QImage &after, const panelcolour::Table &table)
{
    FrameDiff diff;
    diff.first.assign(std::size_t(area.height()), -1);
    diff.last.assign(std::size_t(area.height()), -1);
    const auto same = [&table](QRgb a, QRgb b) {
        // The lookup alone decides here, without the shortcuts through index bits and distinct()
        // that the fast comparison takes.
        return a == b || table[panelcolour::tableIndex(a)] == table[panelcolour::tableIndex(b)];
    };
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            if (same(before.pixel(area.left() + x, area.top() + y), after.pixel(x, y)))
                continue;
            if (diff.first[y] < 0)
                diff.first[y] = x;
            // Overwritten at each differing column, so the rightmost one remains, while first
            // above is set only once.
            diff.last[y] = x;
        }
        if (diff.first[y] < 0)
            continue;
        // The bounds start at -1, which would win every std::min, so the first changed row has to
        // seed left and right before the minimum and maximum are taken.
        if (diff.top < 0) {
            diff.top = y;
            diff.left = diff.first[y];
            diff.right = diff.last[y];
        }
        diff.bottom = y;
        diff.left = std::min(diff.left, diff.first[y]);
        diff.right = std::max(diff.right, diff.last[y]);
        // Looks at the whole span from first to last, including pixels in between whose panel
        // value stayed the same, because lightenedIn is given that same span. Testing only the
        // differing pixels could disagree where a table maps a dark and a light colour to one
        // value.
        for (int x = diff.first[y]; x <= diff.last[y]; ++x)
            diff.lightened = diff.lightened
                             || (isDark(before.pixel(area.left() + x, area.top() + y)) && isLight(after.pixel(x, y)));
    }
    return diff;
}

// One pixel that may have turned from dark to light, anywhere in a long row
// whose other pixels all changed from white to black (which never counts):
// only that pixel decides, at the ends of the row and of the stretches the
// row is looked at in.
TEST(FrameDiff, DarkToLightIsFoundWhereverItIsAndOnlyThere)
{
    // The colours probe two tests: the cheap one on the channels' top bits and the weighted one
    // after it. Purple passes the cheap test through its green of 0 but weighs 16 * 255 = 4080,
    // too much for dark. Cyan passes it as well but weighs 21 * 255 = 5355, or 167 after division,
    // too little for light. Red 255 with green and blue at 127 weighs exactly 5472, the least that
    // is light.
    const struct {
        const char *label;
        QRgb before;
        QRgb after;
        bool lightened;
    } pairs[] = {
        {"black to white", qRgb(0, 0, 0), qRgb(255, 255, 255), true},
        {"dark grey to light grey at both limits", qRgb(109, 109, 109), qRgb(171, 171, 171), true},
        {"red, dark by weight, to yellow", qRgb(255, 0, 0), qRgb(255, 255, 0), true},
        {"dark blue to a light grey", qRgb(0, 0, 255), qRgb(200, 200, 200), true},
        {"green 219 alone is dark", qRgb(0, 219, 0), qRgb(255, 255, 255), true},
        {"black to light by red and green", qRgb(0, 0, 0), qRgb(255, 255, 8), true},
        {"only red under 128 before", qRgb(0, 128, 128), qRgb(255, 255, 255), true},
        {"only green under 128 before", qRgb(128, 0, 128), qRgb(255, 255, 255), true},
        {"only blue under 128 before", qRgb(128, 128, 0), qRgb(255, 255, 255), true},
        {"only red over 127 after", qRgb(0, 0, 0), qRgb(255, 127, 127), true},
        {"only green over 127 after", qRgb(0, 0, 0), qRgb(100, 255, 100), true},
        {"a grey just too light to count as dark", qRgb(110, 110, 110), qRgb(255, 255, 255), false},
        {"purple has a channel under 128 and is not dark", qRgb(255, 0, 255), qRgb(255, 255, 255), false},
        {"every channel at 128 before", qRgb(128, 128, 128), qRgb(255, 255, 255), false},
        {"to cyan, bright channels but not light", qRgb(0, 0, 0), qRgb(0, 255, 255), false},
        {"every channel under 128 after", qRgb(0, 0, 0), qRgb(127, 127, 127), false},
    };
    const auto plain = panelcolour::buildPanelTable(false);
    const auto vivid = panelcolour::buildPanelTable(true);
    // 600 is nine stretches of 64 and a remainder of 24, so the last column lies in a short
    // stretch. The columns below sit on both sides of stretch borders, such as 63 and 64 or 511
    // and 512.
    constexpr int width = 600;
    for (const auto &pair : pairs) {
        for (const int column : {0, 1, 63, 64, 65, 255, 256, 257, 511, 512, width - 1}) {
            QImage before = filled({width, 3}, qRgb(255, 255, 255));
            QImage after = before.copy();
            after.fill(qRgb(0, 0, 0));
            before.setPixel(column, 1, pair.before);
            after.setPixel(column, 1, pair.after);
            // With the plain table the last changed column comes straight from the forward scan;
            // with the vivid one lastDifference searches backwards for it. The flag must not
            // depend on which path ran.
            for (const auto *table : {&plain, &vivid}) {
                SCOPED_TRACE(std::string(pair.label) + " at column " + std::to_string(column)
                             + (table == &plain ? ", plain" : ", vivid"));
                const FrameDiff diff = diffFrames(before, before.rect(), after, *table);
                EXPECT_EQ(diff.lightened, pair.lightened);
                // Rows 0 and 2 change over their full width, so the bounds are the same for every
                // pair and column.
                EXPECT_EQ(diff.bounds(), QRect(0, 0, width, 3));
            }
        }
    }
}

// Pixels from a few colours, each with noise below the bits that reach the
// panel, so that many differing bytes still show the same.
QImage noisy(QSize size, std::mt19937 &random, const std::vector<QRgb> &colours)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb colour = colours[random() % colours.size()];
            // The exclusive or flips at most the three lowest bits of each channel, so the index
            // bits stay those of the chosen colour. 109 can become anything from 104 to 111, for
            // example.
            image.setPixel(x, y, colour ^ (random() & 0x070707));
        }
    }
    return image;
}

TEST(FrameDiff, FastComparisonAgreesWithThePixelByPixelRule)
{
    // A fixed seed, and a generator whose sequence the standard defines, give the same pictures on
    // every run. Adding a case in the middle changes the random pictures of those after it.
    std::mt19937 random(50);
    const auto plain = panelcolour::buildPanelTable(false);
    const auto vivid = panelcolour::buildPanelTable(true);
    // Both answers of distinct() are needed to reach both branches of the comparison, so the test
    // stops here if the tables no longer provide them.
    ASSERT_TRUE(plain.distinct());
    // The vivid table clamps several colours to one value: the table decides.
    ASSERT_FALSE(vivid.distinct());
    // Noise carries the greys 109 and 171 across the limits: 104-109 are dark and 110-111 are not,
    // 171-175 are light and 168-170 are not. Random pictures therefore hit both sides of each
    // limit.
    const std::vector<QRgb> inks = {qRgb(255, 255, 255), qRgb(0, 0, 0),       qRgb(109, 109, 109),
                                    qRgb(171, 171, 171), qRgb(255, 0, 0),      qRgb(250, 10, 10),
                                    qRgb(0, 0, 255),     qRgb(128, 128, 128)};

    struct Case {
        std::string label;
        QImage before;
        QImage after;
        QRect area;
    };
    std::vector<Case> cases;
    const auto filled = [](QSize size, QRgb colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    // The widths surround the block of 16: shorter than one, exactly one, and one or two blocks
    // with a pixel left over. 101 and 954 also need more than one stretch of 64, and 954 ends in
    // an incomplete block and an incomplete stretch.
    for (const int width : {1, 15, 16, 17, 33, 101, 954}) {
        const QSize size(width, 7);
        const std::string at = " at width " + std::to_string(width);
        cases.push_back({"random" + at, noisy(size, random, inks), noisy(size, random, inks), QRect({0, 0}, size)});
        // The same picture once more with noise only: nothing reaches the panel.
        QImage base = noisy(size, random, inks);
        QImage renoised = base.copy();
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < width; ++x)
                renoised.setPixel(x, y, base.pixel(x, y) ^ (random() & 0x070707));
        cases.push_back({"noise only" + at, base, renoised, QRect({0, 0}, size)});
        cases.push_back({"all dark to all light" + at, filled(size, qRgb(0, 0, 0)), filled(size, qRgb(255, 255, 255)),
                         QRect({0, 0}, size)});
        for (const int column : {0, width / 2, width - 1}) {
            QImage changed = base.copy();
            // The new colour is chosen against the old one so that the pixel really changes: a
            // dark pixel turns white, which counts as lightened, and any other turns black, which
            // never does.
            changed.setPixel(column, 3, isDark(base.pixel(column, 3)) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            cases.push_back({"one pixel at column " + std::to_string(column) + at, base, changed,
                             QRect({0, 0}, size)});
        }
        // Light only at the end of a row, after a run of dark that stays.
        QImage darkBefore = filled(size, qRgb(0, 0, 0));
        QImage lightAtEnd = darkBefore.copy();
        // Grey 90 weighs 2880, so column 0 changes without becoming light. It puts the start of
        // the span there, and the flag then depends on the span's very last pixel being included.
        // At width 1 the white below replaces it.
        lightAtEnd.setPixel(0, 2, qRgb(90, 90, 90));
        lightAtEnd.setPixel(width - 1, 2, qRgb(255, 255, 255));
        cases.push_back({"lightened at the row's end" + at, darkBefore, lightAtEnd, QRect({0, 0}, size)});
    }
    // An area of a larger picture, away from its left edge.
    {
        // The area covers columns 123-159 and rows 5-15 of the larger picture, so a row or column
        // offset left out on the old side would compare unrelated pixels.
        QImage before = noisy({300, 20}, random, inks);
        QImage after = noisy({37, 11}, random, inks);
        cases.push_back({"an area inside a larger picture", before, after, QRect(123, 5, 37, 11)});
    }

    for (const auto &c : cases) {
        for (const auto *table : {&plain, &vivid}) {
            SCOPED_TRACE(c.label + (table == &plain ? ", plain" : ", vivid"));
            const FrameDiff expected = referenceDiff(c.before, c.area, c.after, *table);
            const FrameDiff fast = diffFrames(c.before, c.area, c.after, *table);
            // The spans are compared row by row as well as through the bounds, since a wrong
            // column in one row can be hidden by a wider row elsewhere.
            EXPECT_EQ(fast.first, expected.first);
            EXPECT_EQ(fast.last, expected.last);
            EXPECT_EQ(fast.bounds(), expected.bounds());
            EXPECT_EQ(fast.lightened, expected.lightened);
        }
    }
}

}  // namespace

namespace {

// A panel-sized RGB565 buffer holding a value no conversion gives, so that
// every pixel written, and only those, shows.
constexpr std::uint16_t untouched = 0xA5A5;

std::uint16_t panelValue(const panelcolour::Table &table, QRgb pixel)
{
    // Takes the expected value straight from the table, so that the check does not lean on
    // writePanelRow, the conversion whose output it judges.
    return table[std::size_t(panelcolour::tableIndex(pixel))];
}

struct Scene {
    std::string label;
    QImage before;
    QRect area;
    QImage after;
};

std::vector<Scene> scenes()
{
    std::mt19937 random(7);
    const std::vector<QRgb> inks = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(90, 90, 90), qRgb(250, 10, 10),
                                    qRgb(0, 0, 255)};
    std::vector<Scene> scenes;
    const QImage white = filled({90, 70}, qRgb(255, 255, 255));
    // Each call starts from a fresh white copy, so a scene's change consists of its own rectangles
    // and nothing from an earlier scene.
    const auto drawn = [&white](std::initializer_list<QRect> rects) {
        QImage image = white.copy();
        QPainter painter(&image);
        for (const QRect &rect : rects)
            painter.fillRect(rect, Qt::black);
        return image;
    };
    scenes.push_back({"nothing changed", white, white.rect(), white.copy()});
    scenes.push_back({"one pixel at a row's end", white, white.rect(), drawn({QRect(89, 30, 1, 1)})});
    // The change grows wider further down: the rows above were written
    // narrower than the final bounds.
    scenes.push_back({"a change that widens downwards", white, white.rect(),
                      drawn({QRect(40, 5, 3, 4), QRect(30, 20, 20, 2), QRect(1, 60, 88, 3)})});
    // Many unchanged rows between two changes, written when the second comes.
    scenes.push_back({"two changes far apart", white, white.rect(), drawn({QRect(10, 0, 5, 2), QRect(70, 66, 9, 4)})});
    scenes.push_back({"noise only", noisy({33, 9}, random, inks), QRect(0, 0, 33, 9), QImage()});
    // The new picture has to be derived from the old one, which was made inside the braces above,
    // so an empty image holds its place until here. The deep copy keeps the noise out of the old
    // picture.
    scenes.back().after = scenes.back().before.copy();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 33; ++x)
            scenes.back().after.setPixel(x, y, scenes.back().before.pixel(x, y) ^ (random() & 0x070707));
    scenes.push_back({"random pictures", noisy({101, 13}, random, inks), QRect(0, 0, 101, 13),
                      noisy({101, 13}, random, inks)});
    // Rows of several stretches, dark turned light in the first.
    scenes.push_back({"random rows longer than a stretch", noisy({600, 5}, random, inks), QRect(0, 0, 600, 5),
                      noisy({600, 5}, random, inks)});
    scenes.push_back({"an area inside a larger picture", noisy({300, 20}, random, inks), QRect(123, 5, 37, 11),
                      noisy({37, 11}, random, inks)});
    return scenes;
}

}  // namespace

// Writing the change while comparing, then the rest of a rectangle around
// it, leaves the framebuffer as converting that rectangle does, and nothing
// outside it; the comparison itself is the same.
TEST(FrameDiff, TheChangeWrittenWhileComparedAndTheRestAfterAreTheWholeRectangle)
{
    const auto plain = panelcolour::buildPanelTable(false);
    const auto vivid = panelcolour::buildPanelTable(true);
    // The flat table is used only for writing. Pairing it with a comparison by the plain table
    // shows whether the changed columns come from one table and the written pixels from the other.
    const auto flat = panelcolour::buildFlatTable(true, plain);
    const struct {
        const char *label;
        const panelcolour::Table *compared;
        const panelcolour::Table *written;
    } tables[] = {
        {"plain", &plain, &plain}, {"vivid", &vivid, &vivid}, {"compared plain, written flat", &plain, &flat}};

    for (const Scene &scene : scenes()) {
        // The range is evaluated before the loop variable exists, so the name after the colon is
        // still the array; inside the body it means one entry.
        for (const auto &tables : tables) {
            // A panel wider and taller than the area, the area away from its corner.
            const QSize panel(scene.area.width() + 7, scene.area.height() + 3);
            // The area starts 5 columns and 2 rows into the panel, which leaves 2 columns and 1
            // row free on the far sides. A write past any edge of the area therefore lands on
            // untouched pixels and is seen.
            const QPoint at(5, 2);
            const FrameDiff expected = diffFrames(scene.before, scene.area, scene.after, *tables.compared);
            const QRect bounds = expected.bounds();
            // The bounds alone, and widened as a forced refresh widens them.
            std::vector<QRect> rects = {bounds};
            // Stretches the bounds to columns 0 and 1 and clips them to the area. For the single
            // pixel at column 89 of row 30 the rectangle becomes columns 0-89, of which the
            // comparison writes one and the remainder 89.
            if (!bounds.isNull())
                rects.push_back((bounds | QRect(0, bounds.top(), 2, 1)) & QRect({0, 0}, scene.area.size()));
            for (const QRect &rect : rects) {
                SCOPED_TRACE(scene.label + ", " + tables.label + ", rect " + std::to_string(rect.width()) + "x"
                             + std::to_string(rect.height()));
                // A new buffer for each rectangle, so that pixels left by the previous one cannot
                // stand in for pixels that were not written.
                std::vector<std::uint16_t> framebuffer(std::size_t(panel.width()) * panel.height(), untouched);
                // The pointer is that of the area's corner, not the panel's: for an area 90 wide
                // the panel is 97 wide and the offset 2 * 97 + 5 = 199. The stride stays the
                // panel's full width. The two row lists may start empty because the comparison
                // sizes them.
                PanelOutput output{tables.written, framebuffer.data() + at.y() * panel.width() + at.x(),
                                   panel.width(), {}, {}};
                const FrameDiff diff = diffFrames(scene.before, scene.area, scene.after, *tables.compared, output);
                EXPECT_EQ(diff.first, expected.first);
                EXPECT_EQ(diff.last, expected.last);
                EXPECT_EQ(diff.bounds(), bounds);
                EXPECT_EQ(diff.lightened, expected.lightened);
                // Must follow the comparison, whose row spans in output say what to leave out. In
                // the widening scene row 5 was written at columns 40-42 only, so with the bounds
                // 1-88 this adds 1-39 and 43-88. A null rectangle has no rows and writes nothing.
                writeRemainder(scene.after, rect, output);

                // Mismatches are counted, so a broken scene gives one failure instead of
                // thousands.
                int wrong = 0;
                for (int y = 0; y < panel.height(); ++y) {
                    for (int x = 0; x < panel.width(); ++x) {
                        const QPoint inArea = QPoint(x, y) - at;
                        // The new picture is read only inside the rectangle, which keeps the
                        // coordinates within it; they are negative left of and above the area.
                        // When nothing changed the rectangle is null and contains no point, so the
                        // whole buffer must be untouched.
                        const std::uint16_t want = rect.contains(inArea)
                                                       ? panelValue(*tables.written, scene.after.pixel(inArea))
                                                       : untouched;
                        wrong += framebuffer[std::size_t(y) * panel.width() + x] != want;
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}
