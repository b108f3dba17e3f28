// The page file's JSON: what a reader makes of hand-written files, what the
// writer puts out, and that every kind of op survives a round trip.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <string>

#include "shell/notebooks/page_json.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;

// QJsonObject hands out its keys in sorted order, so two pages with the same content give the same
// bytes and the round trip tests can compare plain text.
QByteArray compact(const NotebookPage &page)
{
    return QJsonDocument(pageToJson(page)).toJson(QJsonDocument::Compact);
}

// Compact JSON text, so that failures show what was written.
std::string text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string text(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// Goes through pageToJson, so a test sees the op as it would be saved and not as it stands in
// memory. An index that does not exist gives an empty object instead of a crash, and the
// comparison that follows then fails.
QJsonObject opOf(const NotebookPage &page, int layer, int op)
{
    const QJsonArray layers = pageToJson(page).value("layers").toArray();
    return layers.at(layer).toObject().value("ops").toArray().at(op).toObject();
}

QJsonObject firstOp(const NotebookPage &page)
{
    return opOf(page, 0, 0);
}

TEST(PageJson, DamagedFilesAreRefused)
{
    // Content that is no JSON object comes first, then a missing, zero, negative, fractional or
    // text side, then sides that are too big. 4294967396 is 2^32 + 100: cut to 32 bits it would
    // pass as a page 100 wide, so the range has to be tested before narrowing.
    const char *damaged[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"h": 100})",
        R"({"w": 0, "h": 100})",
        R"({"w": 100, "h": -5})",
        R"({"w": 10.5, "h": 100})",
        R"({"w": "100", "h": 100})",
        R"({"w": 16385, "h": 100})",
        R"({"w": 100, "h": 100000})",
        R"({"w": 4294967396, "h": 100})",
    };
    for (const char *content : damaged) {
        NotebookPage page;
        QString error;
        EXPECT_FALSE(pageFromJson(content, page, &error)) << content;
        EXPECT_EQ(error, "The page is damaged.") << content;
    }
    // The bound itself is still a page, and so is a side of 1. This call also leaves out the error
    // text, which is optional.
    NotebookPage page;
    EXPECT_TRUE(pageFromJson(R"({"w": 16384, "h": 1})", page));
    EXPECT_EQ(page.size, QSize(16384, 1));
}

TEST(PageJson, MissingKeysTakeTheirDefaults)
{
    NotebookPage page;
    // The template is a number and the first layer is the number 3, so mistyped values are tested
    // along with missing ones. Neither makes the whole page fail.
    ASSERT_TRUE(pageFromJson(R"({"w": 10, "h": 20, "template": 7, "layers": [3, {"ops": [{"t": "s"}, {"t": "f"}]}]})",
                             page));
    EXPECT_EQ(page.paper, "blank");
    EXPECT_EQ(page.seq, 1);
    ASSERT_EQ(page.layers.size(), 2);
    // A layer that is not an object reads as an empty one.
    EXPECT_EQ(page.layers[0].name, "");
    EXPECT_TRUE(page.layers[0].visible);
    EXPECT_FLOAT_EQ(page.layers[0].opacity, 1.0f);
    EXPECT_TRUE(page.layers[0].ops.isEmpty());
    ASSERT_EQ(page.layers[1].ops.size(), 2);
    const PageOp &stroke = page.layers[1].ops[0];
    EXPECT_EQ(stroke.brush, "ink");
    EXPECT_EQ(stroke.colour, QColor(Qt::black));
    EXPECT_FLOAT_EQ(stroke.size, 4.0f);
    EXPECT_FLOAT_EQ(stroke.opacity, 1.0f);
    EXPECT_EQ(stroke.symmetry, 0u);
    // A fill without a colour draws in black and is saved with it.
    const PageOp &fill = page.layers[1].ops[1];
    EXPECT_EQ(fill.kind, PageOp::Fill);
    EXPECT_EQ(fill.colour, QColor(Qt::black));
    // Writing the page again shows that the default colour becomes a real key in the file.
    EXPECT_EQ(opOf(page, 1, 1).value("c"), "#000000");
}

TEST(PageJson, StrokePointsAreTenthsAndHundredths)
{
    // The array p is flat: x and y in tenths of a pixel, then the pressure in hundredths. So 10,
    // 20, 55 reads as x 1.0, y 2.0 and pressure 0.55, while the 30 and 40 left over in the first
    // case make no point.
    struct Case {
        const char *p;
        QList<InkPoint> points;
    } cases[] = {
        // Only complete triples are read.
        {"[10, 20, 55, 30, 40]", {{1.0f, 2.0f, 0.55f}}},
        {"[10, 20]", {}},
        // A number with a fraction counts as missing.
        {"[10.5, 20, 55, -7, 3, 100]", {{0.0f, 2.0f, 0.55f}, {-0.7f, 0.3f, 1.0f}}},
        {R"(["10", 20, 55])", {{0.0f, 2.0f, 0.55f}}},
    };
    for (const Case &c : cases) {
        NotebookPage page;
        const QByteArray content =
            QByteArray(R"({"w": 10, "h": 10, "layers": [{"ops": [{"t": "s", "p": )") + c.p + "}]}]}";
        ASSERT_TRUE(pageFromJson(content, page)) << c.p;
        const QList<InkPoint> &read = page.layers[0].ops[0].points;
        // The sizes must agree before the loop, which uses the same index for both lists.
        ASSERT_EQ(read.size(), c.points.size()) << c.p;
        for (int i = 0; i < read.size(); ++i) {
            EXPECT_FLOAT_EQ(read[i].x, c.points[i].x) << c.p;
            EXPECT_FLOAT_EQ(read[i].y, c.points[i].y) << c.p;
            EXPECT_FLOAT_EQ(read[i].pressure, c.points[i].pressure) << c.p;
        }
    }
}

TEST(PageJson, WriterRoundsHalvesAwayFromZeroAndDropsAlpha)
{
    NotebookPage page = fixtures::blankPage(QSize(10, 10));
    // 0.25, 0.125 and 1.25 are exact in binary, so they scale to true halves: 2.5 becomes 3, 12.5
    // becomes 13, and -2.5 and -12.5 become -3 and -13. 5.67 is the ordinary case, 56.7 going to
    // 57.
    PageOp stroke = fixtures::strokeOp("pencil", 2.5f, {{0.25f, 5.67f, 0.125f}, {-0.25f, -1.25f, 1.0f}});
    // The alpha of 0x80 must not reach the file, whose colour has just six hex digits. The
    // stroke's transparency is saved separately, as its opacity.
    stroke.colour = QColor(0x12, 0xAB, 0xEF, 0x80);
    // 0.3f widened to a double is about 0.300000012. The text expected below is 0.3, so the writer
    // cannot simply pass the widened value on.
    stroke.opacity = 0.3f;
    page.layers[0].ops << stroke;
    const QJsonObject op = firstOp(page);
    EXPECT_EQ(text(op.value("p").toArray()), "[3,57,13,-3,-13,100]");
    EXPECT_EQ(op.value("c"), "#12abef");
    // Single-precision fields are written in their shortest form.
    EXPECT_EQ(text(op), R"({"b":"pencil","c":"#12abef","n":0,"o":0.3,"p":[3,57,13,-3,-13,100],"s":2.5,"t":"s"})");
}

TEST(PageJson, AbsurdValuesAreWrittenTheSameEveryTime)
{
    // Beyond a billion pixels nothing is a page any more; such values are
    // kept at that bound, so a page reads and writes back unchanged.
    NotebookPage page;
    // All three large numbers are beyond 32 bits. The bound of a billion is applied after scaling,
    // so it shows as 10000000000 in tenths and as 100000000000 in hundredths, while the -3 and the
    // 5 beside them pass unchanged.
    ASSERT_TRUE(pageFromJson(R"({"w": 9, "h": 9, "layers": [{"ops": [{"t": "s", "p": [90071992547409910, -3, )"
                             R"(-917990025474099100]}, {"t": "x", "q": [9000000000000000000, 5]}]}]})",
                             page));
    EXPECT_EQ(text(opOf(page, 0, 0).value("p").toArray()), "[10000000000,-3,-100000000000]");
    EXPECT_EQ(text(opOf(page, 0, 1).value("q").toArray()), "[10000000000,5]");
    // A billion is exact even in single precision (1953125 times 512), so a bounded value that is
    // read again scales back to the same number and the second text equals the first.
    const QByteArray once = compact(page);
    NotebookPage again;
    ASSERT_TRUE(pageFromJson(once, again));
    EXPECT_EQ(compact(again).toStdString(), once.toStdString());
}

TEST(PageJson, SymmetryKeysOnlyWithSymmetry)
{
    for (quint32 mode : {0u, 2u}) {
        NotebookPage page = fixtures::blankPage(QSize(10, 10));
        PageOp stroke = fixtures::strokeOp("ink", 4, {{1, 1, 1}});
        stroke.symmetry = mode;
        // The centre is set in both rounds, which shows that the mode alone decides whether y, cx
        // and cy are written. The centre keeps its fraction and is not turned into tenths.
        stroke.centre = QPointF(5, 7.5);
        page.layers[0].ops << stroke;
        const QJsonObject op = firstOp(page);
        for (const char *key : {"y", "cx", "cy"})
            EXPECT_EQ(op.contains(key), mode != 0) << key << " mode " << mode;
        if (mode != 0) {
            EXPECT_EQ(op.value("y"), 2);
            EXPECT_EQ(op.value("cx"), 5);
            EXPECT_EQ(op.value("cy"), 7.5);
        }
    }
}

TEST(PageJson, PageIsWrittenCompactWithSortedKeys)
{
    NotebookPage page = fixtures::blankPage(QSize(140, 210), "grid");
    page.seq = 3;
    PageOp cut;
    cut.kind = PageOp::Cut;
    cut.n = 2;
    // Lasso corners are saved in tenths like stroke points, without a pressure: 3.05 scales to
    // 30.5 and is written as 31. The transform below keeps its plain numbers, in the order m11,
    // m12, m21, m22, dx, dy.
    cut.lasso = QPolygonF({QPointF(1, 2), QPointF(3.05, 4)});
    cut.transform = QTransform(1, 0, 0, 1, 5, -6);
    cut.flags = 1;
    page.layers[0].ops << cut;
    EXPECT_EQ(compact(page).toStdString(), R"({"h":210,"layers":[{"name":"Layer 1","opacity":1,"ops":[)"
                             R"({"f":1,"m":[1,0,0,1,5,-6],"n":2,"q":[10,20,31,40],"t":"x"}],"visible":true}],)"
                             R"("seq":3,"template":"grid","v":1,"w":140})");
}

TEST(PageJson, EveryOpKindSurvivesARoundTrip)
{
    NotebookPage page = fixtures::blankPage(QSize(300, 200), "dots");
    page.seq = 9;
    page.layers[0].name = "Ink";
    page.layers[0].opacity = 0.75f;
    // The coordinates here and in the lasso below have at most one decimal and the pressures two,
    // so saving them loses nothing and the page read back can be compared with the original.
    PageOp stroke = fixtures::strokeOp("calligraphy", 6.5f, {{10.1f, 20.2f, 0.33f}, {30.3f, 40.4f, 0.66f}}, QColor(1, 2, 3));
    stroke.n = 1;
    stroke.opacity = 0.5f;
    stroke.symmetry = 8;
    stroke.centre = QPointF(150.25, 100.5);
    PageOp fill;
    fill.kind = PageOp::Fill;
    fill.n = 2;
    fill.asset = "fill-1-2.png";
    fill.colour = QColor(200, 100, 50);
    fill.offset = QPoint(-3, 7);
    fill.opacity = 0.25f;
    PageOp picture;
    picture.kind = PageOp::Picture;
    picture.n = 3;
    picture.asset = "picture-1-3.png";
    picture.transform = QTransform(0.5, 0.1, -0.1, 0.5, 12.5, -4);
    PageOp cut;
    cut.kind = PageOp::Cut;
    cut.n = 4;
    cut.lasso = QPolygonF({QPointF(1, 1), QPointF(50.5, 1), QPointF(25, 40.1)});
    cut.transform = QTransform::fromTranslate(10, 10);
    cut.flags = 3;
    page.layers[0].ops << stroke << fill << picture << cut;
    PageLayer hidden;
    hidden.name = "Hidden";
    hidden.visible = false;
    page.layers << hidden;

    const QByteArray written = compact(page);
    NotebookPage read;
    ASSERT_TRUE(pageFromJson(written, read));
    // Equal texts alone are not enough: a field the writer forgot would be missing from both. The
    // checks on the page and its ops below catch that.
    EXPECT_EQ(compact(read).toStdString(), written.toStdString());
    EXPECT_EQ(read.size, page.size);
    EXPECT_EQ(read.paper, "dots");
    EXPECT_EQ(read.seq, 9);
    ASSERT_EQ(read.layers.size(), 2);
    EXPECT_FALSE(read.layers[1].visible);
    const QList<PageOp> &ops = read.layers[0].ops;
    ASSERT_EQ(ops.size(), 4);
    EXPECT_EQ(ops[0].kind, PageOp::Stroke);
    EXPECT_EQ(ops[0].brush, "calligraphy");
    EXPECT_EQ(ops[0].symmetry, 8u);
    EXPECT_EQ(ops[0].centre, QPointF(150.25, 100.5));
    EXPECT_FLOAT_EQ(ops[0].points[1].y, 40.4f);
    EXPECT_EQ(ops[1].kind, PageOp::Fill);
    EXPECT_EQ(ops[1].offset, QPoint(-3, 7));
    EXPECT_EQ(ops[1].colour, QColor(200, 100, 50));
    EXPECT_EQ(ops[2].kind, PageOp::Picture);
    EXPECT_EQ(ops[2].transform, picture.transform);
    EXPECT_EQ(ops[3].kind, PageOp::Cut);
    EXPECT_EQ(ops[3].lasso, cut.lasso);
    EXPECT_EQ(ops[3].flags, 3u);
}

TEST(PageJson, UnknownOpKindsAreDropped)
{
    NotebookPage page;
    // An op with an unknown kind and one with no kind at all are both dropped, and the known op
    // after them is still read. It moves up to index 0, so an op's place in the file need not be
    // its place in the list.
    ASSERT_TRUE(pageFromJson(R"({"w": 5, "h": 5, "layers": [{"ops": [{"t": "z", "n": 1}, {"n": 2}, {"t": "i", "n": 3}]}]})",
                             page));
    ASSERT_EQ(page.layers[0].ops.size(), 1);
    EXPECT_EQ(page.layers[0].ops[0].n, 3);
}

TEST(PageJson, Transforms)
{
    // Six different numbers make a swapped pair visible. The point (1, 1) maps to 1 + 3 + 5 = 9
    // and 2 + 4 + 6 = 12; with m12 and m21 exchanged it would be 8 and 13.
    const QTransform t(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(text(transformToJson(t)), "[1,2,3,4,5,6]");
    // Numbers after the sixth are ignored, but five are too few and give the identity, not a
    // half-filled transform.
    EXPECT_EQ(transformFromJson(QJsonArray{1, 2, 3, 4, 5, 6, 7}), t);
    EXPECT_EQ(transformFromJson(QJsonArray{2, 0, 0, 2, 1}), QTransform());
    // p maps to (m11 x + m21 y + dx, m12 x + m22 y + dy).
    EXPECT_EQ(transformFromJson(QJsonArray{1, 2, 3, 4, 5, 6}).map(QPointF(1, 1)), QPointF(9, 12));
}

}  // namespace
