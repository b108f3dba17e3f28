/*
 * Checks readRmPage, the tag reader under it and the pen and colour lookups against pages built in
 * memory. rawStroke and layered write version 3 and 5 bytes whose counts may disagree with their
 * content, while the rmsample builders make pages that the tests then alter, cut or extend. A
 * table of named cases covers single conditions; further tests cover round trips, every prefix of
 * a page and random damage. The RmTagReader tests pin down what the page reader relies on: a field
 * that doesn't match is left unread, and a read past the end sets a failure that sticks.
 */
#include "shell/documents/rm_page_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "shell/documents/rm_tag_reader.h"
#include "shell/documents/testing/rm_sample/rm_page_builder.h"
#include "shell/documents/testing/rm_sample/rm_sample_store.h"

namespace {

using namespace rmsample;

// These repeat the reader's texts, which are private to its own file, so a change there must be
// made here too.
const std::string kNotAPage = "not a reMarkable page";
const std::string kUnknown = "an unknown page version";
const std::string kUnreadable = "the page couldn't be read";

// The scale of 1.5 is exact in both float and double, so it survives the 32-bit field of versions
// 3 and 5 as well as the 64-bit one of version 6.
RmLine line(int32_t pen, std::vector<RmPoint> points, int32_t colour = 0)
{
    RmLine made;
    made.pen = pen;
    made.colour = colour;
    made.thicknessScale = 1.5;
    made.points = std::move(points);
    return made;
}

// Points run (100, 200), (101, 201) and so on, all finite, so the reader has no reason to drop any
// of them.
RmLine simple(int32_t pen, int count = 3)
{
    std::vector<RmPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({100.0f + float(i), 200.0f + float(i), 2.0f, 0.5f});
    return line(pen, points);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A version 3/5 stroke header and its points, written field by field.
std::string rawStroke(int version, uint32_t pen, uint32_t count, const std::string &pointBytes = {})
{
    // 0x3F800000 is 1.0 as a float, the thickness scale. count is written as given and need not
    // match pointBytes, which is how the cut and oversized cases are made.
    std::string bytes = le32(pen) + le32(0) + le32(0) + le32(0x3F800000);
    if (version == 5)
        bytes += le32(0);
    return bytes + le32(count) + pointBytes;
}

std::string layered(char digit, uint32_t layers, const std::string &rest)
{
    return header(digit) + le32(layers) + rest;
}

// Lines read, then a stroke count over the limit in the second layer.
std::string linesThenTooManyStrokes()
{
    // 24 zero bytes make one finite point, so the line with pen 2 is kept. 200001 is one over the
    // limit and fails the page all the same.
    return layered('5', 2, le32(1) + rawStroke(5, 2, 1, std::string(24, '\0')) + le32(200001));
}

// One row of the table. pensRead is compared on failure too, since a failed read can leave lines
// behind.
struct Case {
    const char *name;
    std::string bytes;
    bool ok;
    std::string error;                 // on failure
    std::vector<int32_t> pensRead;     // the pens of the lines read, in order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would not show the row's name as the parameter.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<Case> cases()
{
    const std::string onePoint = std::string(24, '\0');
    LineItem hidden{simple(2)};
    // Any value but 0 hides the item.
    hidden.hiddenFlag = 3;
    LineItem notALine{simple(3)};
    // The reader accepts kind 3 only.
    notALine.itemKind = 2;
    // Full points, the only layout that can hold an infinite width.
    LineItem noPoints{line(4, {{kNaN, 1, 1, 1}, {1, kInf, 1, 1}, {1, 1, -kInf, 1}}), 1};
    // The 8-byte block header is whole but announces 1000 payload bytes where 5 follow, so the
    // block is refused before its type is looked at.
    std::string overlongBlock = le32(1000) + std::string(4, '\0') + "short";
    // Several rows sit on a boundary. 65 layers and 200001 strokes are one over their limits.
    // 0x80000001 trips the high-bit test, while 0x7FFFFFFF passes it and falls to the size test,
    // as 0 / 24 leaves room for no points. In v5PointsCutAfterALine the second stroke asks for 2
    // points with room for one, yet the page succeeds because pen 1 was already read. otherText is
    // 43 bytes long, so only its text can reject it.
    return {
        {"v6HeaderOnly", header('6'), true, "", {}},
        {"v5HeaderOnly", header('5'), true, "", {}},
        {"v5ThreeMoreBytes", header('5') + "abc", true, "", {}},
        {"versionFour", header('4') + le32(0), false, kUnknown, {}},
        {"versionLetter", header('x'), false, kUnknown, {}},
        {"fortyTwoBytes", header('6').substr(0, 42), false, kNotAPage, {}},
        {"otherText", std::string("reMarkable .lines file, versioN=6") + std::string(10, ' '), false, kNotAPage, {}},
        {"empty", "", false, kNotAPage, {}},
        {"v5SixtyFiveLayers", layered('5', 65, le32(0)), false, kUnreadable, {}},
        {"v5NoLayers", layered('5', 0, ""), true, "", {}},
        {"v5LayerCountOnly", layered('5', 3, "ab"), true, "", {}},
        {"v5TooManyStrokes", layered('5', 1, le32(200001)), false, kUnreadable, {}},
        {"v5TooManyStrokesAfterLines", linesThenTooManyStrokes(), false, kUnreadable, {2}},
        {"v5ErasersDropped", layeredPage(5, {{simple(6), simple(2), simple(8)}}), true, "", {2}},
        {"v3ErasersDropped", layeredPage(3, {{simple(8), simple(17)}}), true, "", {17}},
        {"v5EmptyStrokeDropped", layered('5', 1, le32(2) + rawStroke(5, 1, 0) + rawStroke(5, 4, 1, onePoint)), true, "", {4}},
        {"v5HighBitCount", layered('5', 1, le32(1) + rawStroke(5, 1, 0x80000001u)), false, kUnreadable, {}},
        {"v5CountNearTwoToThe31", layered('5', 1, le32(1) + rawStroke(5, 1, 0x7FFFFFFFu)), false, kUnreadable, {}},
        {"v5PointsCutAfterALine", layered('5', 1, le32(2) + rawStroke(5, 1, 1, onePoint) + rawStroke(5, 2, 2, onePoint)), true, "", {1}},
        {"v5StrokeHeaderCut", layered('5', 1, le32(1) + le32(1) + le32(0)), false, kUnreadable, {}},
        {"v5MissingLayerEnds", layered('5', 2, le32(1) + rawStroke(5, 3, 1, onePoint)), true, "", {3}},
        {"v5UnusablePointsDropLine", layeredPage(5, {{noPoints.line, simple(1)}}), true, "", {1}},
        {"v6ErasersKept", v6Page({{simple(6)}, {simple(8)}, {simple(2)}}), true, "", {6, 8, 2}},
        {"v6HiddenItemSkipped", v6Page({hidden, {simple(5)}}), true, "", {5}},
        {"v6OtherItemKindSkipped", v6Page({notALine, {simple(5)}}), true, "", {5}},
        {"v6OtherBlockTypeSkipped", header('6') + block(4, 2, lineItemPayload({simple(7)})) + lineBlock({simple(1)}), true, "", {1}},
        {"v6UnusablePointsDropLine", v6Page({noPoints, {simple(1)}}), true, "", {1}},
        {"v6OverlongSecondBlock", v6Page({{simple(2)}}) + overlongBlock, true, "", {2}},
        {"v6OverlongFirstBlock", header('6') + overlongBlock, false, kUnreadable, {}},
        {"v6ShortTail", v6Page({{simple(2)}}) + "1234567", true, "", {2}},
        {"v6ValueLengthZero", header('6') + block(5, 2, idField(1) + idField(2) + idField(3) + idField(4) + u32Field(5, 0) + subBlock(6, "")), true, "", {}},
        {"v6MissingIds", header('6') + block(5, 2, idField(1) + u32Field(5, 0)), true, "", {}},
    };
}

class ReadCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCases, ResultErrorAndLines)
{
    const Case &c = GetParam();
    RmPage page;
    // A marker instead of an empty string shows that a successful read leaves error unwritten.
    std::string error = "untouched";
    const bool ok = readRmPage(c.bytes, page, &error);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(error, c.ok ? std::string("untouched") : c.error);
    std::vector<int32_t> pens;
    for (const RmLine &read : page.lines)
        pens.push_back(read.pen);
    EXPECT_EQ(pens, c.pensRead);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, which
// limits what a row's name may hold.
INSTANTIATE_TEST_SUITE_P(Pages, ReadCases, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RmPageReader, UnrecognisedHeaderLeavesThePageAlone)
{
    RmPage page;
    page.version = 9;
    page.lines.push_back(simple(1));
    // 40 bytes are fewer than the 43 of a header, so the page is refused before it is touched.
    // Leaving out the error argument also runs the null check in fail.
    EXPECT_FALSE(readRmPage(header('6').substr(0, 40), page));
    EXPECT_EQ(page.version, 9);
    EXPECT_EQ(page.lines.size(), 1u);
    // A recognised header clears what was there before.
    EXPECT_FALSE(readRmPage(header('4'), page));
    EXPECT_EQ(page.version, 4);
    EXPECT_TRUE(page.lines.empty());
}

// A failed ASSERT leaves only this helper, not the test that called it. The size checks come first
// so that the indexing stays in range, and the default tolerance of 0 demands exact values.
void expectSameLines(const std::vector<RmLine> &read, const std::vector<RmLine> &expected, float tolerance = 0)
{
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].pen, expected[i].pen);
        EXPECT_EQ(read[i].colour, expected[i].colour);
        EXPECT_EQ(read[i].argb, expected[i].argb);
        EXPECT_DOUBLE_EQ(read[i].thicknessScale, expected[i].thicknessScale);
        ASSERT_EQ(read[i].points.size(), expected[i].points.size());
        for (size_t p = 0; p < read[i].points.size(); ++p) {
            EXPECT_NEAR(read[i].points[p].x, expected[i].points[p].x, tolerance);
            EXPECT_NEAR(read[i].points[p].y, expected[i].points[p].y, tolerance);
            EXPECT_NEAR(read[i].points[p].width, expected[i].points[p].width, tolerance);
            EXPECT_NEAR(read[i].points[p].pressure, expected[i].points[p].pressure, tolerance);
        }
    }
}

TEST(RmPageReader, EveryVersionReadsTheStrokesItWasMadeFrom)
{
    // x values 0, 702 and 1404 are the left edge, the centre and the right edge, which version 6
    // holds as -702, 0 and 702. The widths are whole quarters, so compact points can hold them
    // exactly.
    std::vector<RmLine> strokes = {line(2, {{0, 10, 2.5f, 0.2f}, {1404, 1872, 3.75f, 1.0f}}, 7),
                                   line(21, {{702, 936, 0.25f, 0.0f}}, 13)};
    strokes[1].thicknessScale = 4.0;
    for (int version : {3, 5}) {
        SCOPED_TRACE(version);
        RmPage page;
        ASSERT_TRUE(readRmPage(layeredPage(version, {strokes}), page));
        EXPECT_EQ(page.version, version);
        expectSameLines(page.lines, strokes);
    }
    // Versions 0 and 1 select 24-byte points, 2 and 3 compact ones, so both sides of the reader's
    // threshold are covered. Rounding a pressure to 255ths can be off by half a step, 1 / 510 or
    // about 0.00196, which the tolerance of 0.002 just allows.
    for (uint8_t blockVersion : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(blockVersion));
        std::vector<LineItem> items;
        for (const RmLine &stroke : strokes)
            items.push_back({stroke, blockVersion});
        // The alpha of 0x12 must come back as stored, since only rmLineColor makes a colour
        // opaque. The second line keeps 0, the mark for no explicit colour.
        items[0].line.argb = 0x123E64D6;
        std::vector<RmLine> expected = strokes;
        expected[0].argb = 0x123E64D6;
        RmPage page;
        ASSERT_TRUE(readRmPage(v6Page(items), page));
        EXPECT_EQ(page.version, 6);
        // Compact points keep width in quarters and pressure in 255ths.
        expectSameLines(page.lines, expected, blockVersion >= 2 ? 0.002f : 0);
    }
}

TEST(RmPageReader, VersionsThreeAndFiveDifferOnlyInTheStrokeHeader)
{
    const std::vector<std::vector<RmLine>> layers = {{simple(1, 4), simple(3, 1)}, {simple(12, 2)}};
    const std::string v3 = layeredPage(3, layers);
    const std::string v5 = layeredPage(5, layers);
    // Three strokes, each with one more 4-byte field in version 5, make 12 bytes.
    EXPECT_EQ(v5.size() - v3.size(), 4u * 3);
    RmPage three, five;
    ASSERT_TRUE(readRmPage(v3, three));
    ASSERT_TRUE(readRmPage(v5, five));
    expectSameLines(three.lines, five.lines);
}

// The 0x7F7F and 0x01 fillers sit in fields the reader steps over, and would show up in width or
// pressure if an offset slipped. The strings with a zero byte are given their length, because a
// plain literal would end there. At 14 bytes a point, the 30-byte sub-block yields 30 / 14 = 2
// points.
TEST(RmPageReader, CompactPointFields)
{
    // x stored as -702, y 5, width 16 quarters, pressure byte 255.
    const std::string point = le32(0xC42F8000u) + le32(0x40A00000u) + std::string(2, '\x7f') + std::string("\x10\x00", 2)
        + std::string("\x01\xff", 2);
    std::string value = std::string(1, '\x03') + u32Field(1, 2) + u32Field(2, 0) + f64Field(3, 2.0) + u32Field(4, 9)
        + subBlock(5, point + point + "xy");  // 30 bytes: two points and a rest
    const std::string payload = idField(1) + idField(2) + idField(3) + idField(4) + u32Field(5, 0) + subBlock(6, value);
    RmPage page;
    ASSERT_TRUE(readRmPage(header('6') + block(5, 2, payload), page));
    ASSERT_EQ(page.lines.size(), 1u);
    const RmLine &read = page.lines[0];
    ASSERT_EQ(read.points.size(), 2u);
    EXPECT_EQ(read.points[0].x, 0.0f);
    EXPECT_EQ(read.points[0].y, 5.0f);
    EXPECT_EQ(read.points[0].width, 4.0f);
    EXPECT_EQ(read.points[0].pressure, 1.0f);
    EXPECT_EQ(read.thicknessScale, 2.0);
    // Nothing follows the points, so there is no field 8 to read, and colour code 0 falls to
    // black.
    EXPECT_EQ(read.argb, 0u);
    EXPECT_EQ(rmLineColor(read), 0xFF000000u);
}

// The alpha is 0 but the value as a whole is not, so it still counts as an explicit colour.
TEST(RmPageReader, ExplicitColourComesOpaque)
{
    LineItem item{simple(2)};
    item.line.argb = 0x003E64D6;
    RmPage page;
    ASSERT_TRUE(readRmPage(v6Page({item}), page));
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].argb, 0x003E64D6u);
    EXPECT_EQ(rmLineColor(page.lines[0]), 0xFF3E64D6u);
}

// 28 bytes are claimed and 14 remain in the value. The next block's bytes do follow in the buffer,
// so the bound must be the end of the value, not of the file. The tag and length are written by
// hand so that they can disagree with the content.
TEST(RmPageReader, PointsOutsideTheirSubBlockAreNotRead)
{
    // The points sub-block claims more than the value holds: the line is skipped.
    std::string value = std::string(1, '\x03') + u32Field(1, 2) + u32Field(2, 0) + f64Field(3, 2.0) + u32Field(4, 0)
        + tag(5, 0xC) + le32(28) + std::string(14, '\0');
    const std::string payload = idField(1) + idField(2) + idField(3) + idField(4) + u32Field(5, 0) + subBlock(6, value);
    RmPage page;
    EXPECT_TRUE(readRmPage(header('6') + block(5, 2, payload) + lineBlock({simple(4)}), page));
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].pen, 4);
}

// The double needs 8 bytes and finds 4. readLineItem doesn't test that read by itself: the failure
// sticks, so the next readU32 returns false and the block is skipped.
TEST(RmPageReader, ThicknessCutShortSkipsTheBlock)
{
    std::string value = std::string(1, '\x03') + u32Field(1, 2) + u32Field(2, 0) + tag(3, 8) + "1234";
    const std::string payload = idField(1) + idField(2) + idField(3) + idField(4) + u32Field(5, 0) + subBlock(6, value);
    RmPage page;
    EXPECT_TRUE(readRmPage(header('6') + block(5, 2, payload) + lineBlock({simple(4)}), page));
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].pen, 4);
}

// Where each block or stroke of a file ends, to know what a prefix holds.
struct Layout {
    std::string bytes;
    std::vector<size_t> ends;  // ends of the units that each give one line
    size_t firstUnit;          // where the first unit starts
    bool blocks;               // version 6 (units are blocks) or 5 (units are strokes)
};

Layout v5Layout()
{
    const std::vector<RmLine> strokes = {simple(1, 2), simple(2, 5), simple(3, 1)};
    // 51 is the 43-byte header plus the layer count and the stroke count, 4 bytes each. A stroke
    // takes 24 bytes and 24 more per point, so the ends come to 123, 267 and 315.
    Layout layout{layeredPage(5, {strokes}), {}, 51, false};
    size_t end = layout.firstUnit;
    for (const RmLine &stroke : strokes)
        layout.ends.push_back(end += 24 + 24 * stroke.points.size());
    return layout;
}

Layout v6Layout()
{
    // Block versions 2 and 1 are mixed so that both compact and full points get cut.
    const std::vector<LineItem> items = {{simple(1, 2), 2}, {simple(2, 5), 1}, {simple(3, 1), 2}};
    // firstUnit relies on v6Page putting a block of this size ahead of the lines; the size check
    // in the prefix test fails if it doesn't.
    const std::string skipped = block(4, 1, idField(1) + idField(2) + u32Field(3, 1));
    Layout layout{v6Page(items), {}, 43 + skipped.size(), true};
    size_t end = layout.firstUnit;
    for (const LineItem &item : items)
        layout.ends.push_back(end += lineBlock(item).size());
    return layout;
}

TEST(RmPageReader, EveryPrefixReadsTheWholeUnitsItHolds)
{
    for (const Layout &layout : {v5Layout(), v6Layout()}) {
        // The ends are computed apart from the page bytes, so they must agree before any prefix is
        // judged by them.
        ASSERT_EQ(layout.ends.back(), layout.bytes.size());
        for (size_t length = 0; length <= layout.bytes.size(); ++length) {
            SCOPED_TRACE(testing::Message() << (layout.blocks ? "v6" : "v5") << " prefix " << length);
            // Each prefix in a buffer of its own, so the sanitizers see any read past it.
            const std::vector<char> prefix(layout.bytes.begin(), layout.bytes.begin() + ptrdiff_t(length));
            RmPage page;
            std::string error;
            const bool ok = readRmPage(std::string_view(prefix.data(), prefix.size()), page, &error);
            if (length < 43) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(error, kNotAPage);
                continue;
            }
            size_t whole = 0;
            size_t cutStart = layout.firstUnit;
            for (size_t end : layout.ends) {
                // The ends ascend, so the first one past the prefix stops the count, and cutStart
                // is left where the cut unit begins. A v5 prefix of 130 bytes gives whole 1 and
                // cutStart 123.
                if (end > length)
                    break;
                ++whole;
                cutStart = end;
            }
            EXPECT_EQ(page.lines.size(), whole);
            // In v5, 50 bytes still lack the stroke count and succeed without lines; 51 announce
            // three strokes but hold none and fail; from 123 on, the first line makes the read
            // succeed. In v6, 50 bytes leave 7 after the file header, too few for a block header
            // and ignored, while 51 hold a block header without its payload and fail.
            bool expectOk;
            if (layout.blocks)
                // A cut block is too short for its header (fine) or for its
                // payload; the first cut may be the block that is skipped.
                expectOk = whole > 0 || length - (length < layout.firstUnit ? 43 : cutStart) < 8;
            else
                // Up to the stroke count, the file holds no strokes to read yet.
                expectOk = whole > 0 || length < layout.firstUnit || whole == layout.ends.size();
            EXPECT_EQ(ok, expectOk);
            if (!ok) {
                EXPECT_EQ(error, kUnreadable);
            }
        }
    }
}

TEST(RmPageReader, DamagedFilesStayWithinTheirBytes)
{
    std::vector<std::string> samples;
    for (const NamedPage &page : samplePages())
        samples.push_back(page.bytes);
    // The fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::mt19937 random(20261219);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = samples[size_t(round) % samples.size()];
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Index 33 is the first after the header text and version digit. Those stay intact, so
            // a damaged page still reaches the parser for its version unless it is cut below 43
            // bytes.
            const size_t at = 33 + random() % (bytes.size() - 33);
            switch (random() % 3) {
            case 0: bytes[at] = char(random()); break;
            case 1: bytes[at] = char(bytes[at] ^ (1 << (random() % 8))); break;
            default: bytes.resize(at); break;
            }
            // With 33 bytes left the range above would be empty and the modulo would divide by
            // zero.
            if (bytes.size() <= 33)
                break;
        }
        // A heap copy of the exact size lets a sanitizer see a read past the end, which spare
        // capacity in the string could hide.
        const std::vector<char> owned(bytes.begin(), bytes.end());
        RmPage page;
        std::string error;
        const bool ok = readRmPage(std::string_view(owned.data(), owned.size()), page, &error);
        if (!ok) {
            ASSERT_TRUE(error == kNotAPage || error == kUnknown || error == kUnreadable) << error;
        }
        size_t points = 0;
        for (const RmLine &read : page.lines) {
            ASSERT_FALSE(read.points.empty());
            for (const RmPoint &point : read.points)
                ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.width));
            points += read.points.size();
        }
        // Every kept point took at least 14 bytes of the file.
        ASSERT_LE(points * 14, owned.size());
    }
}

TEST(RmTagReader, BoundedReads)
{
    const std::string data = tag(3, 4) + le32(0xA1B2C3D4u) + "\x01\x02\x03";
    RmTagReader reader(data, 0, data.size());
    uint32_t value = 7;
    EXPECT_FALSE(reader.readU32(2, value));  // another index: left unread, no error
    EXPECT_FALSE(reader.matchTag(3, RmTagReader::FieldType::F64));
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(reader.readU32(3, value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
    // The low byte comes first, so 01 02 reads as 0x0201. The next u16 finds only 0x03, returns 0
    // and sets the failure, after which even a single byte that would fit reads as 0.
    EXPECT_EQ(reader.u16(), 0x0201);
    EXPECT_EQ(reader.u16(), 0);  // one byte left
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.byte(), 0);  // sticky
    EXPECT_FALSE(reader.matchTag(0, RmTagReader::FieldType::U32));
}

// A tag that is absent, cut or too long only means the field isn't there, while a broken id after
// a matching tag fails the reader. The end of 99 lies past each sample, so there the length of the
// data is the limit.
TEST(RmTagReader, TagsAndIdsMustEndWithinTenBytesAndTheEnd)
{
    struct TagCase {
        const char *name;
        std::string data;
        size_t end;
        bool present;
        bool failed;
    };
    // Ten bytes with the continuation bit set leave the number unfinished at its tenth byte.
    const std::string longTag = std::string(10, '\x80') + '\x00';
    const std::vector<TagCase> cases = {
        {"whole", idField(2), 99, true, false},
        {"tagPastTheEnd", idField(2), 0, false, false},
        {"tagLongerThanTen", longTag, 99, false, false},
        {"idByteMissing", tag(2, 0xF), 99, false, true},
        {"idVarintCut", tag(2, 0xF) + '\x00' + '\x80', 99, false, true},
        {"idVarintLongerThanTen", tag(2, 0xF) + '\x00' + longTag, 99, false, true},
        {"otherType", tag(2, 4) + le32(1), 99, false, false},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.name);
        RmTagReader reader(c.data, 0, c.end);
        EXPECT_EQ(reader.readId(2), c.present);
        EXPECT_EQ(reader.failed(), c.failed);
        if (c.present) {
            EXPECT_EQ(reader.remaining(), 0u);
        }
    }
}

TEST(RmPenNames, Codes)
{
    // Codes in the gaps, such as 9, 19 and 22, must give an empty name just like -1 and 1000.
    const std::vector<std::pair<int32_t, std::string_view>> names = {
        {0, "brush"}, {12, "brush"}, {1, "pencil"}, {14, "pencil"}, {2, "ballpoint"}, {15, "ballpoint"},
        {3, "marker"}, {16, "marker"}, {4, "fineliner"}, {17, "fineliner"}, {5, "highlighter"},
        {18, "highlighter"}, {6, "eraser"}, {8, "eraser"}, {7, "mechanical"}, {13, "mechanical"},
        {21, "calligraphy"}, {23, "shader"}, {9, ""}, {19, ""}, {22, ""}, {-1, ""}, {1000, ""}};
    for (const auto &[pen, name] : names)
        EXPECT_EQ(rmPenName(pen), name) << pen;
}

TEST(RmLineColors, CodesAndExplicitColours)
{
    // 0 and 14 sit just outside the palette's range of 1 to 13. They turn black, yet an explicit
    // colour still applies to them in the loop below.
    const std::vector<std::pair<int32_t, uint32_t>> palette = {
        {0, 0xFF000000}, {-3, 0xFF000000}, {14, 0xFF000000}, {1, 0xFF7F7F7F}, {2, 0xFFFFFFFF},
        {3, 0xFFFBE74B}, {4, 0xFF59C36A}, {5, 0xFFEF5E9A}, {6, 0xFF3E64D6}, {7, 0xFFDD3A3A},
        {8, 0xFF9E9E9E}, {9, 0xFFFBE74B}, {10, 0xFF8FD85C}, {11, 0xFF5FD0E6}, {12, 0xFFD66BD6},
        {13, 0xFFF4E23B}};
    for (const auto &[code, argb] : palette) {
        RmLine stroke;
        stroke.colour = code;
        EXPECT_EQ(rmLineColor(stroke), argb) << code;
        stroke.argb = 0x00102030;  // an explicit colour wins, made opaque
        EXPECT_EQ(rmLineColor(stroke), 0xFF102030u) << code;
    }
}

}  // namespace
