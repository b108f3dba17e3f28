// The ink canvas in an offscreen window, driven the way the pen input drives
// it: mouse events sent synchronously to the window while the pen sample
// statics describe them. Saved pictures are read back to check the ink.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <memory>
#include <vector>

#include "shell/core/display/client_bridge.h"
#include "shell/core/ink/ink_canvas.h"
#include "shell/core/input/pen_input.h"
#include "shell/core/ink/testing/mouse_events.h"
#include "testing/pen_fifo.h"
#include "testing/test_support.h"

// Readable failure messages for stroke maps and number lists.
void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using namespace vesk::testing;

// Puts one canvas in a shown window, so that events sent to the window reach the item the way real
// input does. The canvas is given the window's content item as parent and the raw pointer is not
// deleted here. Tests that move the canvas with `at` must keep two coordinate systems apart: the
// mouse helpers take window positions, while strokes and saved pictures use item pixels.
struct Scene {
    explicit Scene(QSizeF size = {200, 150}, QPointF at = {0, 0})
    {
        // The window reaches 20 pixels past the right and bottom edges of the item, so a 200 x 150
        // canvas at the origin sits in a 220 x 170 window.
        window.resize(int(at.x() + size.width()) + 20, int(at.y() + size.height()) + 20);
        canvas = new InkCanvas(window.contentItem());
        canvas->setPosition(at);
        canvas->setSize(size);
        window.show();
    }
    QQuickWindow window;
    InkCanvas *canvas = nullptr;
};

// The limit of 245 instead of 255 lets slightly tinted edge pixels still count as paper. Alpha is
// not looked at, so this suits opaque pictures.
bool isWhite(QRgb pixel) { return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245; }

// Reads the canvas back through a real file, which is how the tests see pixels. It has a side
// effect: a successful save resets the dirty flag, so tests that care about dirty() must check it
// before calling this. The checks inside are EXPECT because gtest's ASSERT macros need a function
// returning void. A second call with the same name replaces the earlier picture.
QImage saved(InkCanvas &canvas, const TempDir &dir, const char *name = "page.png")
{
    const QString path = QString::fromStdString(dir.file(name));
    EXPECT_TRUE(canvas.save(path));
    QImage image(path);
    EXPECT_FALSE(image.isNull());
    return image;
}

// Pixels along a column (or row) that pass the test.
int countInColumn(const QImage &image, int x, const std::function<bool(QRgb)> &test)
{
    // The count takes matching pixels wherever they lie, connected or not. To read it as a stroke
    // width, the caller has to pick a line that crosses just the one stroke being measured.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}
int countInRow(const QImage &image, int y, const std::function<bool(QRgb)> &test)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Builds the flat x, y, x, y list used under "p" in stroke maps. The values go in as doubles, so
// the list can be compared directly with an exported one.
QVariantList numbers(std::initializer_list<double> values)
{
    QVariantList list;
    for (double value : values)
        list << value;
    return list;
}

// A map without "p" gives an empty list here, so a missing key shows up as a failed comparison and
// not as a crash.
QVariantList pointsOf(const QVariantMap &map) { return map.value("p").toList(); }

// A press alone records two points, the second shifted by 0.01 in both directions, which gives the
// painter a tiny segment to draw before the pen has moved. The release then adds its own position,
// so a tap at (50, 60) ends with three points.
TEST(InkCanvas, TapRecordsThreePointsAndShowsADot)
{
    Scene scene;
    QSignalSpy started(scene.canvas, &InkCanvas::strokeStarted);
    QSignalSpy finished(scene.canvas, &InkCanvas::strokeFinished);
    press(scene.window, {50, 60});
    release(scene.window, {50, 60});

    const QVariantList strokes = scene.canvas->exportStrokes();
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(pointsOf(strokes[0].toMap()), numbers({50, 60, 50.01, 60.01, 50, 60}));
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(finished.count(), 1);
    // The signal's arguments are read by position: the erase flag first, then x, y, width and
    // height of the stroke's bounds.
    EXPECT_FALSE(finished[0][0].toBool());
    const QRectF bounds(finished[0][1].toDouble(), finished[0][2].toDouble(), finished[0][3].toDouble(),
                        finished[0][4].toDouble());
    EXPECT_TRUE(bounds.contains(QPointF(50, 60)));
    EXPECT_EQ(scene.canvas->strokeCount(), 1);
    EXPECT_TRUE(scene.canvas->dirty());
    EXPECT_TRUE(scene.canvas->canUndo());
    EXPECT_FALSE(scene.canvas->isEmpty());

    TempDir dir;
    const QImage image = saved(*scene.canvas, dir);
    EXPECT_FALSE(isWhite(image.pixel(50, 60)));
    // Ten pixels beside the tap is well outside the default pen width of 3, so a white pixel here
    // shows that the dot stays small.
    EXPECT_TRUE(isWhite(image.pixel(60, 60)));
    // The successful save inside saved() is what turned dirty off again; it was true a few lines
    // above.
    EXPECT_FALSE(scene.canvas->dirty());
}

// Checks the width that reaches the layers, which can differ from the pen width set. A highlighter
// set to 4 covers 22 pixels but one set to 30 stays at 30, so 22 acts as a minimum. An eraser set
// to 4 clears 24 pixels, whether it comes from the eraser property or from the right button, and
// whether it runs over ink or over highlight.
TEST(InkCanvas, StrokeWidthsOfPenHighlighterAndEraser)
{
    // Horizontal strokes are measured down column 100; erasing strokes run
    // down column 100 through a wide base stroke and are measured along row 75.
    struct Case {
        const char *name;
        // An empty function converts to false, and that chooses the branch below: with a base the
        // white gap is counted, without one the coloured pixels are.
        std::function<void(InkCanvas &)> base;  // a wide stroke to erase from, or none
        std::function<void(InkCanvas &)> setup;
        Input input;
        int expected;
    };
    // At width 80 around row 75 the base stroke covers roughly rows 35 to 115, so the row being
    // measured is deep inside it and the gap there comes from the eraser alone.
    const auto wideInk = [](InkCanvas &c) { c.setPenWidth(80); };
    const auto wideHighlight = [](InkCanvas &c) { c.setHighlighter(true); c.setPenWidth(80); c.setPenColor(QColor("#808080")); };
    const Case cases[] = {
        {"pen", nullptr, [](InkCanvas &c) { c.setPenWidth(4); }, {}, 4},
        {"highlighter below 22", nullptr, [](InkCanvas &c) { c.setHighlighter(true); c.setPenWidth(4); c.setPenColor(QColor("#808080")); }, {}, 22},
        {"highlighter above 22", nullptr, [](InkCanvas &c) { c.setHighlighter(true); c.setPenWidth(30); c.setPenColor(QColor("#808080")); }, {}, 30},
        {"eraser on ink", wideInk, [](InkCanvas &c) { c.setEraser(true); c.setPenWidth(4); }, {}, 24},
        {"eraser end on ink", wideInk, [](InkCanvas &c) { c.setPenWidth(4); }, {Qt::RightButton, false}, 24},
        {"eraser on highlight", wideHighlight, [](InkCanvas &c) { c.setHighlighter(false); c.setEraser(true); c.setPenWidth(4); }, {}, 24},
        {"eraser end on highlight", wideHighlight, [](InkCanvas &c) { c.setPenWidth(4); }, {Qt::RightButton, false}, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        TempDir dir;
        if (c.base) {
            c.base(*scene.canvas);
            stroke(scene.window, {{10, 75}, {190, 75}});
            c.setup(*scene.canvas);
            stroke(scene.window, {{100, 10}, {100, 140}}, c.input);
            const QImage image = saved(*scene.canvas, dir);
            // The base stroke runs from x 10 to 190, so a full row would also count the white
            // paper beyond its ends. Columns 40 to 159 leave that out, and the eraser's path at
            // column 100 lands at column 60 of the copy.
            const QImage middle = image.copy(40, 0, 120, image.height());  // inside the base stroke
            EXPECT_EQ(countInRow(middle, 75, isWhite), c.expected);
        } else {
            c.setup(*scene.canvas);
            stroke(scene.window, {{20, 75}, {180, 75}}, c.input);
            const QImage image = saved(*scene.canvas, dir);
            // Column 100 is the middle of a stroke from 20 to 180, far from its ends, so their
            // shape cannot change the count.
            EXPECT_EQ(countInColumn(image, 100, [](QRgb p) { return !isWhite(p); }), c.expected);
        }
    }
}

// "w" and "e" are present in each case, while "c" appears for the red pen and not for black, and
// "h" for a highlighter that is not erasing. The highlighter exports the width set, 10, and not
// the 22 pixels it covers, so importing it does not widen it a second time.
TEST(InkCanvas, ExportWritesOnlyWhatDiffersFromTheDefaults)
{
    struct Case {
        const char *name;
        std::function<void(InkCanvas &)> setup;
        Input input;
        QVariantMap expected;  // without "p"
    };
    const Case cases[] = {
        {"black pen", [](InkCanvas &c) { c.setPenWidth(3); }, {}, {{"w", 3.0}, {"e", false}}},
        {"red pen", [](InkCanvas &c) { c.setPenColor(QColor(255, 0, 0)); }, {}, {{"w", 3.0}, {"e", false}, {"c", "#ff0000"}}},
        {"highlighter", [](InkCanvas &c) { c.setHighlighter(true); c.setPenWidth(10); }, {}, {{"w", 10.0}, {"e", false}, {"h", true}}},
        {"eraser", [](InkCanvas &c) { c.setEraser(true); c.setHighlighter(true); }, {}, {{"w", 3.0}, {"e", true}}},
        {"eraser end", [](InkCanvas &c) { c.setHighlighter(true); }, {Qt::RightButton, false}, {{"w", 3.0}, {"e", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setup(*scene.canvas);
        stroke(scene.window, {{10, 10}, {30, 20}}, c.input);
        const QVariantList strokes = scene.canvas->exportStrokes();
        ASSERT_EQ(strokes.size(), 1);
        QVariantMap map = strokes[0].toMap();
        // The press gives (10, 10) and its shifted twin, the move gives (30, 20), and the release
        // repeats that last position. Two positions passed to stroke() therefore become four
        // recorded points.
        EXPECT_EQ(pointsOf(map), numbers({10, 10, 10.01, 10.01, 30, 20, 30, 20}));
        // The points were compared just above; taking them out leaves the attributes, so an
        // unexpected extra key makes the map comparison fail.
        map.remove("p");
        EXPECT_EQ(map, c.expected);
    }
}

// Missing keys take the defaults of InkStroke, so the width becomes 4 and not the 3 a new canvas
// starts its pen with. Points are read in pairs and a last number without a partner is ignored:
// 10, 10, 20 keeps (10, 10), and a lone 10 leaves nothing, which drops the stroke. Imported points
// come back as given, without the extra points that press and release add to drawn strokes.
TEST(InkCanvas, ImportAppliesDefaultsAndDropsStrokesWithoutPoints)
{
    struct Case {
        const char *name;
        QVariantMap input;
        int strokes;
        QVariantMap exported;  // the one stroke exported again, when kept
    };
    const Case cases[] = {
        {"only points", {{"p", numbers({10, 10, 20, 20})}}, 1, {{"w", 4.0}, {"e", false}, {"p", numbers({10, 10, 20, 20})}}},
        {"odd count keeps one point", {{"p", numbers({10, 10, 20})}}, 1, {{"w", 4.0}, {"e", false}, {"p", numbers({10, 10})}}},
        {"one number is dropped", {{"p", numbers({10})}}, 0, {}},
        {"no points is dropped", {{"w", 2.0}}, 0, {}},
        {"colour and highlighter kept", {{"c", "#00ff00"}, {"h", true}, {"w", 6.0}, {"p", numbers({1, 2})}}, 1,
         {{"w", 6.0}, {"e", false}, {"c", "#00ff00"}, {"h", true}, {"p", numbers({1, 2})}}},
        {"unparsable colour not exported", {{"c", "not a colour"}, {"p", numbers({1, 2})}}, 1,
         {{"w", 4.0}, {"e", false}, {"p", numbers({1, 2})}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        QSignalSpy dirtyChanged(scene.canvas, &InkCanvas::dirtyChanged);
        scene.canvas->importStrokes({c.input});
        EXPECT_EQ(scene.canvas->strokeCount(), c.strokes);
        // One notification comes even when the stroke was dropped and dirty stays false, because
        // strokeCount and canUndo announce their changes through the same signal. Importing does
        // not count as an edit that needs saving.
        EXPECT_EQ(dirtyChanged.count(), 1);
        EXPECT_FALSE(scene.canvas->dirty());
        const QVariantList strokes = scene.canvas->exportStrokes();
        ASSERT_EQ(strokes.size(), c.strokes);
        if (c.strokes == 1) {
            EXPECT_EQ(strokes[0].toMap(), c.exported);
        }
    }
}

TEST(InkCanvas, ImportedStrokesAreDrawnBlackWhenTheirColourIsUnusable)
{
    Scene scene;
    TempDir dir;
    // The two maps reach the black fallback by different routes: the first has a colour that
    // cannot be parsed, the second has none. The second also has no width, so its single point is
    // drawn at the default of 4.
    scene.canvas->importStrokes({QVariantMap{{"c", "bogus"}, {"w", 6.0}, {"p", numbers({20, 40, 120, 40})}},
                                 QVariantMap{{"p", numbers({60, 100})}}});
    const QImage image = saved(*scene.canvas, dir);
    EXPECT_EQ(image.pixel(70, 40), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(60, 100), qRgb(0, 0, 0));  // a single point shows as a dot
    EXPECT_TRUE(isWhite(image.pixel(70, 60)));
}

TEST(InkCanvas, ImportDropsNonFiniteNumbersAndHoldsWidthsToARange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        // Held as a QVariant so that a case can pass text where a number belongs, as a damaged
        // notes file might.
        QVariant width;
        // A bad coordinate takes its partner with it, which keeps the later pairs aligned. The
        // list inf, 1, 5, 6, 7, -inf is read as (inf, 1), (5, 6), (7, -inf), and just (5, 6) is
        // kept.
        QVariantList points;
        double expectedWidth;
        QVariantList expectedPoints;
    };
    const Case cases[] = {
        {"NaN width", nan, numbers({1, 2}), 4.0, numbers({1, 2})},
        {"infinite width", inf, numbers({1, 2}), 4.0, numbers({1, 2})},
        {"width text", "wide", numbers({1, 2}), 4.0, numbers({1, 2})},
        {"negative width", -3.0, numbers({1, 2}), 0.1, numbers({1, 2})},
        {"zero width", 0.0, numbers({1, 2}), 0.1, numbers({1, 2})},
        {"huge width", 1e9, numbers({1, 2}), 500.0, numbers({1, 2})},
        {"NaN coordinate drops its point", 2.0, numbers({1, nan, 3, 4}), 2.0, numbers({3, 4})},
        {"infinite coordinate drops its point", 2.0, numbers({inf, 1, 5, 6, 7, -inf}), 2.0, numbers({5, 6})},
        {"text coordinate drops its point", 2.0, QVariantList{"a", "b", 5.0, 6.0}, 2.0, numbers({5, 6})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.canvas->importStrokes({QVariantMap{{"w", c.width}, {"p", c.points}}});
        const QVariantList strokes = scene.canvas->exportStrokes();
        ASSERT_EQ(strokes.size(), 1);
        EXPECT_DOUBLE_EQ(strokes[0].toMap().value("w").toDouble(), c.expectedWidth);
        EXPECT_EQ(pointsOf(strokes[0].toMap()), c.expectedPoints);
    }

    Scene scene;
    // Both pairs hold one bad number each, so no point remains and the import drops the whole
    // stroke.
    scene.canvas->importStrokes({QVariantMap{{"p", numbers({nan, 1, 2, inf})}}});
    EXPECT_EQ(scene.canvas->strokeCount(), 0);
}

// The 230 strokes go past the undo depth of 200. Strokes too old to undo must still stay in the
// model, since export and every redraw are made from it.
TEST(InkCanvas, EveryHandDrawnStrokeSurvivesExportAndImportPast200)
{
    constexpr int total = 230;
    // Dash i stands at x = 2i + 1, from 1 to 459 on a canvas 460 wide. The even columns between
    // stay white, so the coloured pixels in one row equal the number of strokes.
    Scene scene({2 * total, 150});
    // One short vertical dash of one pixel per stroke, each in a column of its own.
    scene.canvas->setPenWidth(1);
    for (int i = 0; i < total; ++i)
        stroke(scene.window, {{2.0 * i + 1, 20}, {2.0 * i + 1, 40}});
    EXPECT_EQ(scene.canvas->strokeCount(), total);

    const QVariantList strokes = scene.canvas->exportStrokes();
    ASSERT_EQ(strokes.size(), total);
    // The first exported stroke is still the one drawn first, at x = 1, so nothing was cut from
    // the old end of the list.
    EXPECT_EQ(pointsOf(strokes.first().toMap()).first().toDouble(), 1.0);

    Scene reopened({2 * total, 150});
    reopened.canvas->importStrokes(strokes);
    EXPECT_EQ(reopened.canvas->strokeCount(), total);
    // The lists are compared whole, which covers order, points and attributes: a notes file that
    // is opened and written again must not drift.
    EXPECT_EQ(reopened.canvas->exportStrokes(), strokes);
    TempDir dir;
    const QImage image = saved(*reopened.canvas, dir);
    EXPECT_EQ(countInRow(image, 30, [](QRgb p) { return !isWhite(p); }), total);

    // A redraw after undo still shows the oldest strokes.
    scene.canvas->undo();
    EXPECT_EQ(scene.canvas->exportStrokes().size(), total - 1);
    const QImage afterUndo = saved(*scene.canvas, dir, "undo.png");
    EXPECT_EQ(countInRow(afterUndo, 30, [](QRgb p) { return !isWhite(p); }), total - 1);
    // Columns 0 to 2 can hold just the first dash, at x = 1. Finding one pixel there shows that
    // the oldest stroke was drawn again; the total alone would not say which stroke is missing.
    EXPECT_EQ(countInRow(afterUndo.copy(0, 0, 3, 150), 30, [](QRgb p) { return !isWhite(p); }), 1);
}

// Of 210 strokes the newest 200 can be undone and the first 10 are permanent. Undoing does not
// bring older strokes back within reach.
TEST(InkCanvas, UndoReachesBackAtMost200Strokes)
{
    constexpr int total = 210;
    Scene scene({220, 100});
    for (int i = 0; i < total; ++i)
        stroke(scene.window, {{double(i), 20}, {double(i), 30}});
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(scene.canvas->canUndo()) << i;
        scene.canvas->undo();
    }
    EXPECT_FALSE(scene.canvas->canUndo());
    // With nothing left to take back, undo has to leave the strokes alone, so the count below is
    // still 10.
    scene.canvas->undo();
    EXPECT_EQ(scene.canvas->strokeCount(), total - 200);
    EXPECT_EQ(scene.canvas->exportStrokes().size(), total - 200);

    // A new stroke can be taken back again, and only that one.
    stroke(scene.window, {{215, 50}, {215, 60}});
    EXPECT_TRUE(scene.canvas->canUndo());
    scene.canvas->undo();
    // The new stroke added one step and undoing it used that step up. The 10 old strokes remain
    // out of reach although far fewer than 200 are now stored.
    EXPECT_FALSE(scene.canvas->canUndo());
    EXPECT_EQ(scene.canvas->strokeCount(), total - 200);
}

TEST(InkCanvas, UndoAndClear)
{
    Scene scene;
    TempDir dir;
    stroke(scene.window, {{20, 20}, {60, 20}});
    stroke(scene.window, {{20, 80}, {60, 80}});
    scene.canvas->undo();
    QImage image = saved(*scene.canvas, dir);
    EXPECT_FALSE(isWhite(image.pixel(40, 20)));
    EXPECT_TRUE(isWhite(image.pixel(40, 80)));
    EXPECT_EQ(scene.canvas->strokeCount(), 1);

    // The picture has exactly the size of the canvas, so it is shown without scaling and its red
    // can be compared exactly after the save.
    scene.canvas->setBackgroundImage([] { QImage i(200, 150, QImage::Format_RGB32); i.fill(Qt::red); return i; }());
    scene.canvas->clear();
    EXPECT_EQ(scene.canvas->strokeCount(), 0);
    // The save above had already reset dirty, so this shows that clearing does not set it.
    EXPECT_FALSE(scene.canvas->dirty());
    EXPECT_FALSE(scene.canvas->canUndo());
    EXPECT_TRUE(scene.canvas->isEmpty());
    image = saved(*scene.canvas, dir);
    EXPECT_EQ(image.pixel(40, 20), qRgb(255, 0, 0));  // the background stays
}

// All three ways of saving follow one rule: the picture is written to path + ".tmp" and takes the
// final name once complete. A failed write therefore costs the new picture but not the old one.
TEST(InkCanvas, SavesGoThroughATemporarySiblingAndKeepTheOldFileOnFailure)
{
    struct Case {
        const char *name;
        std::function<bool(InkCanvas &, const QString &)> save;
    };
    const Case cases[] = {
        {"save", [](InkCanvas &c, const QString &p) { return c.save(p); }},
        {"saveCropped", [](InkCanvas &c, const QString &p) { return c.saveCropped(p); }},
        {"saveArea", [](InkCanvas &c, const QString &p) { return c.saveArea(p, 0, 0, 100, 100); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        TempDir dir;
        const QString path = QString::fromStdString(dir.file("notes.png"));
        stroke(scene.window, {{20, 20}, {60, 40}});
        ASSERT_TRUE(c.save(*scene.canvas, path));
        EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
        // The format is named, so the file must really hold PNG data whatever its suffix says.
        // This first picture is the reference for the comparison after the failed save.
        const QImage first(path, "PNG");
        ASSERT_FALSE(first.isNull());

        // The temporary sibling cannot be written: the save fails and the
        // picture already there is untouched.
        ASSERT_TRUE(QDir().mkpath(path + ".tmp"));
        // The extra stroke makes the new picture differ from the first. Without it, a save that
        // wrongly replaced the file could pass the comparison below.
        stroke(scene.window, {{20, 80}, {60, 80}});
        EXPECT_FALSE(c.save(*scene.canvas, path));
        EXPECT_EQ(QImage(path, "PNG"), first);
        // A failed save must leave dirty set, or the caller would take the new stroke as stored.
        EXPECT_TRUE(scene.canvas->dirty());
    }
}

TEST(InkCanvas, SaveCroppedCutsTheInkBoundsWithAMargin)
{
    Scene scene;
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("crop.png"));

    // An erasing stroke is recorded like any other but leaves no ink. The canvas still counts as
    // empty, and a cropped save has nothing to cut out, so it returns false without creating a
    // file.
    scene.canvas->setEraser(true);
    stroke(scene.window, {{20, 20}, {60, 40}});
    EXPECT_FALSE(scene.canvas->saveCropped(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(scene.canvas->isEmpty());

    scene.canvas->setEraser(false);
    scene.canvas->setPenWidth(4);
    stroke(scene.window, {{80, 70}, {120, 70}});
    ASSERT_TRUE(scene.canvas->saveCropped(path, 10));
    const QImage image(path);
    // The ink spans x 76..124 and y 66..74 (4 px around each point), then 10 px more.
    EXPECT_NEAR(image.width(), 48 + 20, 1);
    // One pixel of tolerance leaves room for fractional bounds being rounded to whole pixels.
    EXPECT_NEAR(image.height(), 8 + 20, 1);
    EXPECT_FALSE(isWhite(image.pixel(image.width() / 2, image.height() / 2)));
    // This pixel lies inside the 10 pixel margin, so it must be paper.
    EXPECT_TRUE(isWhite(image.pixel(2, 2)));

    // The margin never reaches past the canvas.
    stroke(scene.window, {{2, 2}, {10, 2}});
    ASSERT_TRUE(scene.canvas->saveCropped(path));
    EXPECT_LE(QImage(path).width(), 200);
    EXPECT_LE(QImage(path).height(), 150);
}

// The saved area starts at (40, 40), so the ink at page row 50 lands on row 10 of the picture and
// the highlight at page row 100 on row 60. Highlight and red background must both come out as
// plain white.
TEST(InkCanvas, SaveAreaHoldsOnlyTheInk)
{
    Scene scene;
    TempDir dir;
    QImage background(200, 150, QImage::Format_RGB32);
    background.fill(Qt::red);
    scene.canvas->setBackgroundImage(background);
    scene.canvas->setHighlighter(true);
    stroke(scene.window, {{10, 100}, {190, 100}});
    scene.canvas->setHighlighter(false);
    stroke(scene.window, {{50, 50}, {150, 50}});

    const QString path = QString::fromStdString(dir.file("area.png"));
    ASSERT_TRUE(scene.canvas->saveArea(path, 40, 40, 120, 80));
    const QImage image(path);
    ASSERT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(image.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(50, 30), qRgb(255, 255, 255));  // no background
    EXPECT_EQ(image.pixel(50, 60), qRgb(255, 255, 255));  // no highlight

    // An area wholly outside the canvas and one without width both fail instead of writing an
    // empty picture.
    EXPECT_FALSE(scene.canvas->saveArea(path, 300, 300, 10, 10));
    EXPECT_FALSE(scene.canvas->saveArea(path, 10, 10, 0, 10));
}

// A picture within a pixel or so of the item's size is placed as it is, which keeps rendered pages
// sharp. Others are scaled to fill: 97 x 77 is stretched to 100 x 80 and 200 x 160 is halved.
TEST(InkCanvas, BackgroundIsShownUnscaledOnlyWhenItNearlyFits)
{
    // A picture with a black first column on red, so its placement and
    // scaling can be read from the saved page.
    const auto picture = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < h; ++y)
            image.setPixel(0, y, qRgb(0, 0, 0));
        return image;
    };
    struct Case {
        const char *name;
        QSize image;
        // At 99 pixels wide in an item of 100 the spare pixel goes to the left, so the picture's
        // first column lands on column 1 and column 0 shows paper. Scaled pictures start at column
        // 0.
        int blackColumn;  // where the picture's first column lands
        int lastRow;      // the last row the picture covers
    };
    const Case cases[] = {
        {"one pixel narrower, centred", {99, 80}, 1, 79},
        {"exact", {100, 80}, 0, 79},
        {"three pixels smaller, scaled up", {97, 77}, 0, 79},
        {"larger, scaled down", {200, 160}, 0, 79},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({100, 80});
        TempDir dir;
        QSignalSpy changed(scene.canvas, &InkCanvas::backgroundChanged);
        scene.canvas->setBackgroundImage(picture(c.image.width(), c.image.height()));
        EXPECT_EQ(changed.count(), 1);
        const QImage image = saved(*scene.canvas, dir);
        // Scaling may mix the black column with its red neighbour, so a limit is used and not an
        // exact colour. Halving 200 columns puts one black and one red column into one pixel,
        // about 127 when averaged.
        EXPECT_LT(qRed(image.pixel(c.blackColumn, 40)), 128);
        if (c.blackColumn > 0) {
            EXPECT_TRUE(isWhite(image.pixel(0, 40)));
        }
        EXPECT_GT(qRed(image.pixel(c.blackColumn + 10, 40)), 200);
        EXPECT_GT(qRed(image.pixel(50, c.lastRow)), 200);
        if (c.lastRow < 79) {
            EXPECT_TRUE(isWhite(image.pixel(50, 79)));
        }
    }
}

TEST(InkCanvas, BackgroundFromAFileFollowsThePath)
{
    Scene scene({100, 80});
    TempDir dir;
    // Qt picks the format from the last suffix, so this is written as PNG. Being lossless, it lets
    // the blue be compared exactly.
    const QString file = QString::fromStdString(dir.file("page.jpg.png"));
    QImage picture(50, 40, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(file));

    QSignalSpy changed(scene.canvas, &InkCanvas::backgroundChanged);
    scene.canvas->setBackground(file);
    // Setting the same path again must not announce a change, hence the single signal expected
    // below.
    scene.canvas->setBackground(file);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(saved(*scene.canvas, dir).pixel(99, 79), qRgb(0, 0, 255));  // scaled to fill

    // A path that cannot be loaded clears the old picture, so the page is blank and does not go on
    // showing a picture that belongs to another path.
    scene.canvas->setBackground(QString::fromStdString(dir.file("missing.png")));
    EXPECT_TRUE(isWhite(saved(*scene.canvas, dir).pixel(50, 40)));

    scene.canvas->setBackground(file);
    scene.canvas->setBackgroundImage(QImage());
    EXPECT_EQ(scene.canvas->background(), file);  // a null picture leaves the path
    // A real picture replaces the file as the source, so the path is emptied; otherwise the
    // property would name a file that is not on show.
    scene.canvas->setBackgroundImage(picture);
    EXPECT_TRUE(scene.canvas->background().isEmpty());
}

// An item under the canvas that records the presses it is given.
class PressLog : public QQuickItem {
public:
    // A QQuickItem accepts no mouse buttons by default, so without this the item would not be
    // offered any press.
    explicit PressLog(QQuickItem *parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

TEST(InkCanvas, PenOnlyLetsFingerPressesThroughToTheItemsBelow)
{
    QQuickWindow window;
    window.resize(220, 170);
    auto *below = new PressLog(window.contentItem());
    below->setSize({200, 150});
    // Both items share a parent, and the one added later is stacked on top. The canvas is
    // therefore offered each press first, and the item below gets it when the canvas leaves it
    // unaccepted.
    auto *canvas = new InkCanvas(window.contentItem());
    canvas->setSize({200, 150});
    canvas->setPenOnly(true);
    window.show();

    stroke(window, {{20, 20}, {80, 20}}, {Qt::LeftButton, true});
    EXPECT_EQ(below->presses, 1);
    EXPECT_EQ(canvas->strokeCount(), 0);

    stroke(window, {{20, 60}, {80, 60}});
    // The count stays at 1 because the canvas took the pen press itself; pen-only mode lets
    // through finger presses and not the pen's.
    EXPECT_EQ(below->presses, 1);
    EXPECT_EQ(canvas->strokeCount(), 1);

    canvas->setPenOnly(false);
    stroke(window, {{20, 100}, {80, 100}}, {Qt::LeftButton, true});
    EXPECT_EQ(canvas->strokeCount(), 2);
}

TEST(InkCanvas, PenAndFingerNeverShareAStroke)
{
    // Straight to the item, so the window's own grab rules stay out of it.
    Scene scene;
    const auto send = [&](QEvent::Type type, QPointF p, bool touch) {
        // The canvas tells finger from pen by this static flag and not by the event, so it must be
        // set while the event is delivered. sendEvent delivers before it returns, which makes it
        // right to restore the flag straight afterwards.
        const bool saved = PenInput::isTouchEvent;
        PenInput::isTouchEvent = touch;
        // Follows Qt's convention: a move names no changed button but reports the held one, and a
        // release names its button but no longer reports it as held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, p, p, button, buttons, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(scene.canvas, &event);
        PenInput::isTouchEvent = saved;
        return event.isAccepted();
    };
    EXPECT_TRUE(send(QEvent::MouseButtonPress, {20, 20}, false));
    EXPECT_TRUE(send(QEvent::MouseMove, {40, 20}, false));
    // The finger arrives while the pen stroke is open. Its press, move and release are all
    // refused, and its release must not end the pen's stroke.
    EXPECT_FALSE(send(QEvent::MouseButtonPress, {100, 100}, true));
    EXPECT_FALSE(send(QEvent::MouseMove, {120, 120}, true));
    EXPECT_FALSE(send(QEvent::MouseButtonRelease, {120, 120}, true));
    // A stroke is counted when it is finished, so the open pen stroke does not show in the count
    // yet.
    EXPECT_EQ(scene.canvas->strokeCount(), 0);
    EXPECT_TRUE(send(QEvent::MouseMove, {60, 20}, false));
    EXPECT_TRUE(send(QEvent::MouseButtonRelease, {60, 20}, false));

    const QVariantList strokes = scene.canvas->exportStrokes();
    ASSERT_EQ(strokes.size(), 1);
    // None of the finger positions at 100 and 120 appear. The list holds the press and its shifted
    // twin, the two pen moves and the release.
    EXPECT_EQ(pointsOf(strokes[0].toMap()), numbers({20, 20, 20.01, 20.01, 40, 20, 60, 20, 60, 20}));
    EXPECT_EQ(scene.canvas->strokeCount(), 1);

    // Moves and releases without a stroke in progress change nothing.
    EXPECT_FALSE(send(QEvent::MouseMove, {80, 80}, false));
    EXPECT_FALSE(send(QEvent::MouseButtonRelease, {80, 80}, false));
    EXPECT_EQ(scene.canvas->strokeCount(), 1);
}

TEST(InkCanvas, StrokesImportedBeforeTheCanvasHasASizeAreDrawnWhenItGetsOne)
{
    // Without a size there are no layers to draw on, so the import can just keep the strokes in
    // the model. Setting the size later has to draw them from there.
    Scene scene({0, 0});
    scene.canvas->importStrokes({QVariantMap{{"p", numbers({20, 30, 80, 30})}}});
    EXPECT_EQ(scene.canvas->strokeCount(), 1);
    scene.canvas->setSize({200, 150});
    TempDir dir;
    EXPECT_FALSE(isWhite(saved(*scene.canvas, dir).pixel(50, 30)));
}

// Stands in for the display client: records what the ink items push.
class RecordingBridge : public ClientBridge {
public:
    struct Push {
        QRect rect;
        QImage image;
        bool transparent;
    };
    // One list for both kinds of call, so that tests can check their order; the contents of the
    // pushes are kept apart below.
    std::vector<QString> calls;
    std::vector<Push> pushes;

    void pushInk(const QRect &rect, const QImage &image, bool transparent) override
    {
        calls.push_back(QStringLiteral("push"));
        pushes.push_back({rect, image, transparent});
    }
    void setInking(bool on) override { calls.push_back(on ? QStringLiteral("inking on") : QStringLiteral("inking off")); }
};

TEST(InkCanvas, FreshInkIsPushedToTheDisplayClientInSceneCoordinates)
{
    // The bridge is not handed to the canvas: that it exists is enough for the pushes to reach it.
    // Declared before the scene, it is also destroyed after it.
    RecordingBridge bridge;
    // With the canvas at (30, 40), the stroke from window x 70 to 110 runs from 40 to 80 inside
    // the item. Pushes must carry the window position, so a missing offset would fail the checks
    // below.
    Scene scene({200, 150}, {30, 40});
    scene.canvas->setPenWidth(4);
    stroke(scene.window, {{70, 80}, {110, 80}});

    ASSERT_GE(bridge.calls.size(), 3u);
    EXPECT_EQ(bridge.calls.front(), "inking on");
    EXPECT_EQ(bridge.calls.back(), "inking off");
    ASSERT_FALSE(bridge.pushes.empty());
    QRect covered;
    for (const auto &push : bridge.pushes) {
        EXPECT_EQ(push.image.size(), push.rect.size());
        EXPECT_FALSE(push.transparent);
        // Never the whole canvas: each push is one segment.
        EXPECT_LT(push.rect.width(), 100);
        EXPECT_TRUE(QRect(30, 40, 200, 150).contains(push.rect));
        // Joins the pushed areas, since the middle of the stroke may lie in any one of them.
        covered |= push.rect;
    }
    EXPECT_TRUE(covered.contains(QPoint(90, 80)));
    const auto &last = bridge.pushes.back();
    // The pushed picture starts at its own corner, so a scene position needs the corner of its
    // rectangle taken off before it can be used as a pixel.
    const QPoint inkAt = QPoint(110, 80) - last.rect.topLeft();
    EXPECT_EQ(last.image.pixel(inkAt), qRgb(0, 0, 0));
    EXPECT_EQ(last.image.pixel(0, 0), qRgb(255, 255, 255));
}

// Erasing by right button or by property sends no ink and does not start inking, yet the end of
// the stroke still reports inking off.
TEST(InkCanvas, ErasingIsNotPushedAndTransparentInkIsPushedWithAlpha)
{
    RecordingBridge bridge;
    Scene scene;
    stroke(scene.window, {{20, 20}, {60, 20}}, {Qt::RightButton, false});
    EXPECT_EQ(bridge.calls, std::vector<QString>{"inking off"});

    bridge.calls.clear();
    scene.canvas->setEraser(true);
    stroke(scene.window, {{20, 20}, {60, 20}});
    EXPECT_EQ(bridge.calls, std::vector<QString>{"inking off"});

    bridge.calls.clear();
    scene.canvas->setEraser(false);
    scene.canvas->setTransparent(true);
    stroke(scene.window, {{20, 80}, {60, 80}});
    ASSERT_FALSE(bridge.pushes.empty());
    const auto &push = bridge.pushes.back();
    EXPECT_TRUE(push.transparent);
    // The corner of the last push lies beside the ink, so it must be fully see-through here, where
    // an opaque canvas sends white.
    EXPECT_EQ(qAlpha(push.image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(push.image.pixel(QPoint(60, 80) - push.rect.topLeft())), 255);
}

// Follows the whole path: records written to a FIFO in place of the device node are read by
// PenInput, become mouse events for the window and end as ink in the canvas.
TEST(InkCanvas, PenRecordsFromTheInputDeviceEndUpAsInkInASavedPicture)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("input"))));
    vesk::testing::PenFifo fifo(dir.file("pen"));
    InputDeviceSettings settings;
    settings.mappingFile = QString::fromStdString(dir.file("pen.conf"));
    settings.deviceName = QStringLiteral("Elan marker input");
    settings.chosenNode = QString::fromStdString(fifo.path());
    settings.nodeFolder = QString::fromStdString(dir.file("input"));  // no real nodes
    // Raw units equal window pixels: the window is 200 x 150.
    settings.rangeFallback = QSize(199, 149);

    Scene scene({200, 150});
    // Scene made the window 20 pixels larger each way. It is brought back to 200 x 150 so that it
    // matches the raw range of 0 to 199 and 0 to 149, and one raw unit stays one pixel.
    scene.window.resize(200, 150);
    PenInput pen(PenInput::Kind::Pen, settings);
    ASSERT_TRUE(pen.available());
    pen.setWindow(&scene.window);

    QSignalSpy finished(scene.canvas, &InkCanvas::strokeFinished);
    std::vector<vesk::testing::PenSample> samples;
    for (int x = 20; x <= 180; x += 10)
        samples.push_back({x, 75, 3000, 0, 0});
    fifo.write(vesk::testing::penStroke(samples));

    QElapsedTimer waited;
    waited.start();
    // The records are read from the event loop, so it has to run until the stroke is finished. The
    // limit of five seconds keeps a broken reader from hanging the test, and the ASSERT below then
    // reports it.
    while (finished.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(finished.count(), 1);

    const QImage image = saved(*scene.canvas, dir);
    // The points are spread from the first sample to the last, so a stroke that starts late, ends
    // early or has a gap at one of them is noticed.
    for (int x : {20, 60, 100, 140, 180})
        EXPECT_FALSE(isWhite(image.pixel(x, 75))) << x;
    EXPECT_TRUE(isWhite(image.pixel(100, 20)));
}

}  // namespace
