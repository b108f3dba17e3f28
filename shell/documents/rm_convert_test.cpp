/*
 * Checks the conversion from stock lines to ops on pages built in memory, without any files. Most
 * strokes are compared as complete JSON text, so a change to a key, a rounding or a number format
 * shows up. The remaining tests look at numbering, the growing height, paper names and the page
 * file.
 */
#include "shell/documents/rm_convert.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

RmLine line(int32_t pen, std::vector<RmPoint> points, double thicknessScale = 1.0)
{
    RmLine made;
    made.pen = pen;
    made.thicknessScale = thicknessScale;
    made.points = std::move(points);
    return made;
}

// QJsonObject keeps its keys sorted and whole doubles print without a fraction, so the text is
// stable enough to compare directly.
std::string compact(const QJsonArray &ops)
{
    return QJsonDocument(ops).toJson(QJsonDocument::Compact).toStdString();
}

// Pen codes of the stock application.
constexpr int32_t kBrush = 0, kPencil = 1, kBallpoint = 2, kMarker = 3, kFineliner = 4, kHighlighter = 5,
                  kEraser = 6, kShader = 23, kUnknown = 99;

// Each case converts a page with a single line at k = 1, so sizes can be worked out by hand from
// the brush table.
TEST(RmConvert, StrokesKeepTheirLookThroughTheInvertedWidthLaw)
{
    struct Case {
        const char *what;
        RmLine line;
        const char *op;  // the op as written, on a 1404-wide page (k = 1)
    };
    // Some results worked through: the fineliner's size is 3, and its first point would get
    // pressure (1 / 3 - 0.3) / 0.7, about 0.05, but is written as 100 regardless. Marker width 7
    // gives 7 / 1.4 = 5. The zero-width line has thickness 0.5, raised to 1, and its pressures
    // come out negative and are clamped to 0. The pencil's pressure is worked out from the real
    // size 0.1, before the written size is raised to 0.5, so it is still 100. The brush's 0.25
    // becomes 2.5 tenths and then 3.
    const std::vector<Case> cases = {
        {"ballpoint widths 2, 4, 6", line(kBallpoint, {{10, 20, 2, 0.9f}, {11, 21, 4, 0.9f}, {12, 22, 6, 0.9f}}),
         R"({"b":"ink","c":"#000000","n":1,"o":1,"p":[100,200,5,110,210,52,120,220,100],"s":6,"t":"s"})"},
        {"fineliner presses fully", line(kFineliner, {{1, 2, 1, 0.1f}, {3, 4, 3, 0.2f}}),
         R"({"b":"ink","c":"#000000","n":1,"o":1,"p":[10,20,100,30,40,100],"s":3,"t":"s"})"},
        {"marker keeps stored pressures, clamped", line(kMarker, {{0, 0, 7, 0.25f}, {1, 1, 7, 1.7f}, {2, 2, 7, -1}}),
         R"({"b":"marker","c":"#000000","n":1,"o":1,"p":[0,0,25,10,10,100,20,20,0],"s":5,"t":"s"})"},
        {"highlighter sized by the mean width", line(kHighlighter, {{0, 0, 7, 0.5f}, {0, 0, 14, 0.5f}}),
         R"({"b":"highlighter","c":"#000000","n":1,"o":1,"p":[0,0,50,0,0,50],"s":3,"t":"s"})"},
        {"shader becomes shade", line(kShader, {{0, 0, 6, 0.5f}}),
         R"({"b":"shade","c":"#000000","n":1,"o":1,"p":[0,0,50],"s":2,"t":"s"})"},
        {"zero widths fall back to a thickness of at least 1", line(kBallpoint, {{0, 0, 0, 0.5f}, {1, 0, 0, 0.5f}}, 0.5),
         R"({"b":"ink","c":"#000000","n":1,"o":1,"p":[0,0,0,10,0,0],"s":1,"t":"s"})"},
        {"a tiny stroke is at least 0.5 wide", line(kPencil, {{0, 0, 0.1f, 0.5f}}),
         R"({"b":"pencil","c":"#000000","n":1,"o":1,"p":[0,0,100],"s":0.5,"t":"s"})"},
        {"an unknown pen draws ink", line(kUnknown, {{0.04f, 0.05f, 1, 0.5f}}),
         R"({"b":"ink","c":"#000000","n":1,"o":1,"p":[0,1,100],"s":1,"t":"s"})"},
        {"brush halves round away from zero", line(kBrush, {{0.25f, -0.25f, 2, 0.5f}}),
         R"({"b":"brush","c":"#000000","n":1,"o":1,"p":[3,-3,100],"s":1,"t":"s"})"},
        {"coordinates far off the page are clamped", line(kBallpoint, {{3e38f, -3e38f, 1, 0.5f}}),
         R"({"b":"ink","c":"#000000","n":1,"o":1,"p":[10000000,-10000000,100],"s":1,"t":"s"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RmPage page;
        page.lines = {c.line};
        int height = 0;
        EXPECT_EQ(compact(rmconvert::convertLines(page, 1.0, height)), "[" + std::string(c.op) + "]");
    }
}

TEST(RmConvert, ErasersAndEmptyLinesAreDroppedAndTheRestNumberedInOrder)
{
    RmPage page;
    RmLine coloured = line(kBallpoint, {{0, 0, 1, 1}});
    coloured.argb = 0x80ab12cd;  // alpha is dropped
    // The dropped lines stand before and between the kept ones, so numbering by position in the
    // page would give 2 and 4 instead of 1 and 2.
    page.lines = {line(kEraser, {{0, 0, 1, 1}}), coloured, line(kBallpoint, {}), line(kMarker, {{0, 0, 1.4f, 1}})};
    int height = 0;
    const QJsonArray ops = rmconvert::convertLines(page, 1.0, height);
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[0].toObject()["n"].toInt(), 1);
    EXPECT_EQ(ops[0].toObject()["c"].toString(), "#ab12cd");
    EXPECT_EQ(ops[1].toObject()["n"].toInt(), 2);
    EXPECT_EQ(ops[1].toObject()["b"].toString(), "marker");
}

// The start value acts as a floor: at y = -500 the stroke asks for only -440, so 1872 stays.
TEST(RmConvert, HeightReachesBelowTheLowestPoint)
{
    struct Case {
        double k;
        float y;
        int start;
        int expected;
    };
    const Case cases[] = {
        {1620.0 / 1404.0, 3000, 2160, 3521},  // 3461.5 truncated, plus 60
        {1620.0 / 1404.0, 100, 2160, 2160},   // never below where it started
        {1.0, -500, 1872, 1872},
        {1.0, 3e38f, 0, 1000060},  // clamped, and still an int
    };
    for (const Case &c : cases) {
        RmPage page;
        page.lines = {line(kBallpoint, {{0, c.y, 1, 1}})};
        int height = c.start;
        rmconvert::convertLines(page, c.k, height);
        EXPECT_EQ(height, c.expected) << "y " << c.y;
    }
}

// Besides plain matches, the cases cover names that match two papers, mixed case, and names that
// match none and fall back to blank.
TEST(RmConvert, PaperNamesFollowTheTemplate)
{
    const std::pair<const char *, const char *> cases[] = {
        {"P Lines medium", "lines"}, {"P Dots S", "dots"},     {"LS Grid margin med", "grid"}, {"Isometric", "blank"},
        {"Squared paper", "grid"},   {"Graph", "grid"},        {"College ruled", "lines"},     {"", "blank"},
        {"Dotted lines", "dots"},    {"GRID lines", "grid"},
    };
    for (const auto &[stock, paper] : cases)
        EXPECT_EQ(rmconvert::rmPaperName(QString::fromUtf8(stock)), QString::fromUtf8(paper)) << stock;
}

// seq is one more than the number of ops: 2 after one stroke, 1 on an empty page.
TEST(RmConvert, PageFileIsCompactWithSortedKeys)
{
    RmPage page;
    page.lines = {line(kBallpoint, {{10, 20, 2, 0.9f}, {11, 21, 4, 0.9f}, {12, 22, 6, 0.9f}})};
    int height = 1872;
    const QJsonArray ops = rmconvert::convertLines(page, 1.0, height);
    EXPECT_EQ(rmconvert::pageFile(ops, "lines", 1404, height),
              QByteArray(R"({"h":1872,"layers":[{"name":"Layer 1","opacity":1,"ops":[{"b":"ink","c":"#000000","n":1,"o":1,)"
                         R"("p":[100,200,5,110,210,52,120,220,100],"s":6,"t":"s"}],"visible":true}],"seq":2,"template":"lines","v":1,"w":1404})"));
    EXPECT_EQ(rmconvert::pageFile({}, "blank", 954, 1272),
              QByteArray(R"({"h":1272,"layers":[{"name":"Layer 1","opacity":1,"ops":[],"visible":true}],"seq":1,"template":"blank","v":1,"w":954})"));
}

}  // namespace
