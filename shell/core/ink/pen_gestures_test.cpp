// The gesture overlay over a small QML page of buttons, event logs, ink
// surfaces and gesture handlers, in an offscreen window. Events are sent to
// the window synchronously, as the pen input sends them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJSValue>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include "shell/core/ink/ink_canvas.h"
#include "shell/core/ink/pen_gestures.h"
#include "shell/core/input/pen_input.h"
#include "shell/notebooks/drawing_canvas.h"
#include "shell/services/qtfb_view.h"
#include "shell/core/ink/testing/mouse_events.h"
#include "testing/test_support.h"

// Records the mouse events an item receives, in scene coordinates.
class EventLog : public QQuickItem {
    Q_OBJECT
public:
    explicit EventLog(QQuickItem *parent = nullptr) : QQuickItem(parent)
    {
        // Both buttons are taken because the eraser end arrives as the right button.
        setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    }
    struct Entry {
        QEvent::Type type;
        QPointF scene;
    };
    std::vector<Entry> entries;
    int count(QEvent::Type type) const
    {
        int n = 0;
        for (const Entry &entry : entries)
            n += entry.type == type ? 1 : 0;
        return n;
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { record(event); }
    void mouseMoveEvent(QMouseEvent *event) override { record(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { record(event); }

private:
    void record(QMouseEvent *event)
    {
        entries.push_back({event->type(), event->scenePosition()});
        // Accepting the press makes this item the one that gets the following moves and the
        // release, even those far outside its bounds such as the cancelling pair.
        event->accept();
    }
};

namespace {

using vesk::testing::Input;
using vesk::testing::TempDir;

QStringList strings(QVariant value)
{
    // A QML "property var" holding an array can arrive wrapped in a QJSValue, which has to be
    // unpacked before it converts to a string list.
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value.toStringList();
}

// The tests use fixed points in these rectangles, so moving an item means checking their
// coordinates. The overlay comes last and fills the page, which puts it above everything else. Two
// ink canvases that cannot be hit, one transparent and one disabled, lie over "plain", and the
// last container has no size of its own.
const char *kPage = R"(
import QtQuick
import Fernhill 1.0
import GestureTest 1.0

Item {
    width: 400; height: 500
    property string lastKind
    function penGesture(kind, info) { lastKind = "root:" + kind; return kind === "root" }

    MouseArea {
        objectName: "button"
        x: 0; y: 0; width: 100; height: 60
        property int clicks: 0
        property string lastKind
        onClicked: clicks++
        function penGesture(kind, info) { lastKind = kind + "@" + info.x + "," + info.y; return true }
    }
    EventLog { objectName: "list"; x: 0; y: 100; width: 200; height: 100 }
    InkCanvas { objectName: "ink"; x: 200; y: 0; width: 200; height: 100 }
    Item {
        objectName: "quiet"
        property bool noPenGestures: true
        x: 200; y: 100; width: 200; height: 100
        EventLog { objectName: "quietChild"; anchors.fill: parent }
    }
    EventLog { objectName: "dragger"; property bool penDrag: true; x: 0; y: 200; width: 100; height: 100 }
    EventLog { objectName: "notDragging"; property bool penDrag: false; x: 100; y: 200; width: 100; height: 100 }
    QtfbView { objectName: "app"; x: 200; y: 200; width: 100; height: 100 }
    DrawingCanvas { objectName: "drawing"; x: 300; y: 200; width: 100; height: 100 }
    Item {
        objectName: "handlerParent"
        x: 0; y: 300; width: 200; height: 100
        property var seen: []
        function penGesture(kind, info) { seen.push(kind); return kind === "parent" }
        Item {
            width: 200; height: 100
            function penGesture(kind, info) { return kind === "child" }
            Rectangle { anchors.fill: parent; color: "#eeeeee" }
        }
    }
    EventLog { objectName: "plain"; x: 200; y: 300; width: 200; height: 100 }
    InkCanvas { x: 200; y: 300; width: 100; height: 100; opacity: 0 }
    InkCanvas { x: 300; y: 300; width: 100; height: 100; enabled: false }
    Item {
        x: 200; y: 400
        InkCanvas { width: 100; height: 50 }
    }
    PenGestures { objectName: "gestures"; anchors.fill: parent }
}
)";

class PenGesturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The types must be registered before the first page is compiled, as its imports are
        // resolved then.
        qmlRegisterType<InkCanvas>("Fernhill", 1, 0, "InkCanvas");
        qmlRegisterType<QtfbView>("Fernhill", 1, 0, "QtfbView");
        qmlRegisterType<DrawingCanvas>("Fernhill", 1, 0, "DrawingCanvas");
        qmlRegisterType<PenGestures>("Fernhill", 1, 0, "PenGestures");
        qmlRegisterType<EventLog>("GestureTest", 1, 0, "EventLog");
    }

    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl());
        // create() returns null when the page does not compile, and the assertion below then
        // prints the errors.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window.resize(400, 500);
        // This sets only the visual parent; root stays owned by the unique_ptr. Entering the scene
        // is also what makes the overlay install its filter on the window.
        root->setParentItem(window.contentItem());
        window.show();
        gestures = item<PenGestures>("gestures");
        ASSERT_TRUE(gestures);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so root may still be null
        // here.
        if (root)
            root->setParentItem(nullptr);
    }

    template <typename T = QQuickItem>
    T *item(const char *name) const
    {
        // Searches the whole tree by objectName and gives null when the name or the type does not
        // match.
        return root->findChild<T *>(QString::fromLatin1(name));
    }
    EventLog *log(const char *name) const { return item<EventLog>(name); }

    void press(QPointF p, Input in = {}) { vesk::testing::press(window, p, in); }
    void move(QPointF p, Input in = {}) { vesk::testing::move(window, p, in); }
    void release(QPointF p, Input in = {}) { vesk::testing::release(window, p, in); }
    // A straight stroke from a to b in steps of 10 pixels.
    void stroke(QPointF a, QPointF b, Input in = {})
    {
        press(a, in);
        // The count is rounded down, so 100 pixels give 10 moves and 95 give 9 slightly longer
        // ones. The minimum of one avoids dividing by zero when both points are the same.
        const int steps = std::max(1, int(QLineF(a, b).length() / 10));
        for (int i = 1; i <= steps; ++i)
            move(a + (b - a) * (double(i) / steps), in);
        release(b, in);
    }

    // Members are destroyed in reverse order, so root goes before the window and the engine it was
    // created with.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    // Belongs to root's tree and is valid only as long as root is.
    PenGestures *gestures = nullptr;
};

TEST_F(PenGesturesTest, ATapReachesTheButtonBelow)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    auto *button = item("button");
    // The moves end 20 pixels from the press, below the 34 that start a gesture, so the release
    // still reaches the button.
    press({50, 30});
    move({60, 35});
    move({70, 30});
    release({70, 30});
    EXPECT_EQ(button->property("clicks").toInt(), 1);
    EXPECT_EQ(strokes.count(), 0);
    EXPECT_FALSE(gestures->active());

    // The wobble of the pen never reaches the item: it sees press and release only.
    EventLog *list = log("list");
    press({50, 150});
    // About 22 pixels from the press, again short of a gesture.
    move({70, 160});
    release({70, 160});
    ASSERT_EQ(list->entries.size(), 2u);
    EXPECT_EQ(list->entries[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(list->entries[1].type, QEvent::MouseButtonRelease);
}

TEST_F(PenGesturesTest, AStrokeOf34PixelsCancelsThePressAndBecomesAGesture)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    QSignalSpy activeChanged(gestures, &PenGestures::activeChanged);
    EventLog *list = log("list");
    press({20, 150});
    // At 20 pixels the move is held back but its point is kept for the stroke.
    move({40, 150});
    EXPECT_FALSE(gestures->active());
    move({54, 150});  // 34 pixels from the press
    EXPECT_TRUE(gestures->active());
    move({100, 160});
    release({150, 160});

    // The real moves and the real release are swallowed; what follows the press is the synthetic
    // pair that cancels it.
    ASSERT_EQ(list->entries.size(), 3u);
    EXPECT_EQ(list->entries[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(list->entries[0].scene, QPointF(20, 150));
    EXPECT_EQ(list->entries[1].type, QEvent::MouseMove);
    EXPECT_EQ(list->entries[1].scene, QPointF(-10000, -10000));
    EXPECT_EQ(list->entries[2].type, QEvent::MouseButtonRelease);
    EXPECT_EQ(list->entries[2].scene, QPointF(-10000, -10000));

    ASSERT_EQ(strokes.count(), 1);
    // Five points as x, y pairs: the press, the three moves, including the one held back at 40,
    // and the release.
    EXPECT_EQ(strokes[0][0].toList(), (QVariantList{20.0, 150.0, 40.0, 150.0, 54.0, 150.0, 100.0, 160.0, 150.0, 160.0}));
    EXPECT_FALSE(strokes[0][1].toBool());
    const QRectF rect = strokes[0][2].toRectF();
    EXPECT_DOUBLE_EQ(rect.left(), 20);
    EXPECT_DOUBLE_EQ(rect.top(), 150);
    // Each point counts as a square of 0.1, so the right edge is 150.1 and the bottom 160.1.
    EXPECT_NEAR(rect.right(), 150, 0.11);
    EXPECT_NEAR(rect.bottom(), 160, 0.11);
    EXPECT_FALSE(gestures->active());
    // Once to true at the move to 54 and once to false at the release.
    EXPECT_EQ(activeChanged.count(), 2);

    // A stroke that starts on a button cancels its click.
    auto *button = item("button");
    // Moves come every 10 pixels, so the fourth, at 40, crosses the threshold and cancels the
    // button's press.
    stroke({10, 30}, {90, 30});
    EXPECT_EQ(button->property("clicks").toInt(), 0);
    EXPECT_EQ(strokes.count(), 2);
}

TEST_F(PenGesturesTest, StrokesStartingOnExcludedItemsAreNeverTracked)
{
    struct Case {
        const char *name;
        QPointF start;
        const char *log;  // the item that sees the whole stroke, or none
    };
    const Case cases[] = {
        {"ink canvas", {250, 50}, nullptr},
        {"child of an item with noPenGestures", {250, 150}, "quietChild"},
        {"item with penDrag", {50, 250}, "dragger"},
        {"app screen", {250, 250}, nullptr},
        {"drawing canvas", {350, 250}, nullptr},
    };
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(gestures->excludedAt(c.start.x(), c.start.y()));
        // Some of these strokes end outside the item they started on; only the starting point
        // decides whether a stroke is tracked.
        stroke(c.start, c.start + QPointF(0, 60));
        EXPECT_EQ(strokes.count(), 0);
        EXPECT_FALSE(gestures->active());
        if (c.log) {
            EventLog *target = log(c.log);
            // 60 pixels make 6 moves, and even those within the first 34 pixels arrive because
            // nothing is held back.
            EXPECT_EQ(target->count(QEvent::MouseMove), 6);
            ASSERT_FALSE(target->entries.empty());
            EXPECT_EQ(target->entries.back().scene, c.start + QPointF(0, 60));
        }
    }
    // The stroke of the first case went to the canvas as ordinary ink.
    EXPECT_EQ(item<InkCanvas>("ink")->strokeCount(), 1);

    // In turn: the list, the item whose penDrag is false, the button and the rectangle inside the
    // handler's parent.
    for (QPointF open : {QPointF(50, 150), QPointF(150, 250), QPointF(50, 30), QPointF(50, 350)})
        EXPECT_FALSE(gestures->excludedAt(open.x(), open.y())) << open.x() << "," << open.y();
}

TEST_F(PenGesturesTest, TheSearchSkipsHiddenAndDisabledItemsAndLooksIntoUnsizedOnes)
{
    struct Case {
        const char *name;
        QPointF point;
        bool excluded;
    };
    // The first two points lie over "plain", behind a canvas the search must pass by. The third
    // lies in a 100 by 50 canvas placed at 200, 400 by its unsized parent, and the fourth is
    // beyond that canvas.
    const Case cases[] = {
        {"ink canvas of no opacity", {250, 350}, false},
        {"disabled ink canvas", {350, 350}, false},
        {"ink canvas inside a container of no size", {250, 420}, true},
        {"nothing there", {350, 450}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gestures->excludedAt(c.point.x(), c.point.y()), c.excluded) << c.name;
    // Without the last argument the overlay itself would be found, since it fills the page and has
    // contents.
    EXPECT_EQ(PenGestures::itemAtScenePoint(window.contentItem(), {250, 350}, gestures), log("plain"));
}

TEST_F(PenGesturesTest, EraserEndStartsAGestureAtOnce)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    EventLog *list = log("list");
    press({20, 150}, {Qt::RightButton, false});
    EXPECT_TRUE(gestures->active());
    // Only 5 pixels, yet this ends as a stroke because the eraser end needs no minimum distance.
    move({25, 150}, {Qt::RightButton, false});
    release({25, 150}, {Qt::RightButton, false});
    // The press itself was swallowed, so there is no cancelling pair either.
    EXPECT_TRUE(list->entries.empty());
    ASSERT_EQ(strokes.count(), 1);
    EXPECT_TRUE(strokes[0][1].toBool());
}

TEST_F(PenGesturesTest, EraserOnlyTracksOnlyTheEraserEndAnywhere)
{
    gestures->setEraserOnly(true);
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    EventLog *list = log("list");
    stroke({20, 150}, {120, 150});
    EXPECT_EQ(strokes.count(), 0);
    // The pen tip is not followed in this mode, so all 10 moves of the 100 pixel stroke arrive.
    EXPECT_EQ(list->count(QEvent::MouseMove), 10);

    // Even on an ink canvas the eraser end makes a gesture, and the canvas erases nothing.
    auto *ink = item<InkCanvas>("ink");
    press({250, 50}, {Qt::RightButton, false});
    EXPECT_TRUE(gestures->active());
    move({300, 50}, {Qt::RightButton, false});
    release({300, 50}, {Qt::RightButton, false});
    // The filter took the press before the canvas could see it, so no stroke was started there.
    EXPECT_EQ(ink->strokeCount(), 0);
    ASSERT_EQ(strokes.count(), 1);
    EXPECT_TRUE(strokes[0][1].toBool());
}

TEST_F(PenGesturesTest, FingerStrokesAndSwitchedOffOverlayPassEverything)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    EventLog *list = log("list");
    stroke({20, 150}, {120, 150}, {Qt::LeftButton, true});
    // A finger's moves are not held back, not even the first ones below the gesture distance.
    EXPECT_EQ(list->count(QEvent::MouseMove), 10);
    press({20, 150}, {Qt::RightButton, true});
    release({20, 150}, {Qt::RightButton, true});
    // One press from the stroke and one from the right button, which would start a gesture at once
    // if it came from the pen.
    EXPECT_EQ(list->count(QEvent::MouseButtonPress), 2);

    gestures->setOn(false);
    stroke({20, 150}, {120, 150});
    // The 10 moves from the finger stroke plus 10 from this one; the right button press in between
    // had no moves.
    EXPECT_EQ(list->count(QEvent::MouseMove), 20);
    EXPECT_EQ(strokes.count(), 0);
}

TEST_F(PenGesturesTest, SwitchingOffDuringAGestureEndsIt)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    QSignalSpy onChanged(gestures, &PenGestures::onChanged);
    press({20, 150});
    // 60 pixels, enough to make the gesture active.
    move({80, 150});
    ASSERT_TRUE(gestures->active());
    gestures->setOn(false);
    EXPECT_FALSE(gestures->active());
    EXPECT_EQ(onChanged.count(), 1);
    release({80, 150});
    // Switching on again must not resume the old stroke: the move and release below have no press
    // of their own and are ignored.
    gestures->setOn(true);
    move({120, 150});
    release({120, 150});
    EXPECT_EQ(strokes.count(), 0);
}

TEST_F(PenGesturesTest, ANewPressStartsFromIdleEvenWhenAReleaseWentMissing)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    auto *button = item("button");
    // A gesture becomes active, and its release never arrives.
    press({20, 150});
    move({80, 150});
    ASSERT_TRUE(gestures->active());

    // The next tap is a tap: the button clicks and no gesture is reported.
    press({50, 30});
    // The press alone ends the old gesture, without waiting for a move or a release.
    EXPECT_FALSE(gestures->active());
    release({50, 30});
    // The first press was cancelled on the list when its gesture began, so the button gets a press
    // and release of its own.
    EXPECT_EQ(button->property("clicks").toInt(), 1);
    EXPECT_EQ(strokes.count(), 0);

    // Nor does a press on an ink surface leave the overlay stuck in a gesture.
    press({20, 150});
    move({80, 150});
    ASSERT_TRUE(gestures->active());
    press({250, 50});
    // This holds because the press resets the state before it checks whether the surface is
    // excluded.
    EXPECT_FALSE(gestures->active());
    release({250, 50});
    EXPECT_EQ(strokes.count(), 0);
}

TEST_F(PenGesturesTest, TheTrailIsPaintedAndStaysThroughClearTrailWhileActive)
{
    // The point lies on the stroke drawn below, and the pen tip's trail is grey 30, so a value
    // under 100 there means the trail is visible.
    const auto trailShown = [this] {
        const QImage frame = window.grabWindow();
        return qGray(frame.pixel(100, 150)) < 100;
    };
    press({20, 150});
    move({100, 150});
    move({180, 150});
    ASSERT_TRUE(gestures->active());
    EXPECT_TRUE(trailShown());
    // Has no effect while the gesture is active, which the next check confirms.
    gestures->clearTrail();
    EXPECT_TRUE(trailShown());
    release({180, 150});
    // The release leaves the trail on screen; it goes with clearTrail(), grab(), switching off or
    // the next press.
    EXPECT_TRUE(trailShown());
    gestures->clearTrail();
    EXPECT_FALSE(trailShown());
}

TEST_F(PenGesturesTest, DispatchGoesUpThePathUntilAHandlerTakesIt)
{
    struct Case {
        const char *kind;
        QVariantMap info;
        bool handled;
    };
    // All but the last point hit the rectangle, which has no handler, so the search starts at its
    // parent and goes up. The last point lies outside the page and finds no item at all.
    const Case cases[] = {
        {"child", {{"x", 50}, {"y", 350}}, true},
        {"parent", {{"x", 50}, {"y", 350}}, true},
        {"root", {{"x", 50}, {"y", 350}}, true},
        {"nobody", {{"x", 50}, {"y", 350}}, false},
        {"outside", {{"x", 5000}, {"y", 5000}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(gestures->dispatch(QString::fromLatin1(c.kind), c.info), c.handled);
    }
    // "child" is missing because the inner item handled it before its parent was asked.
    EXPECT_EQ(strings(item("handlerParent")->property("seen")), (QStringList{"parent", "root", "nobody"}));
    // "outside" found no item, so it did not get as far as root, which would have recorded it.
    EXPECT_EQ(root->property("lastKind").toString(), "root:nobody");

    // Without "x" and "y" the point is the scene origin, on the button.
    EXPECT_TRUE(gestures->dispatch("tap", {}));
    // The handler receives the map as it was passed, so the missing values are undefined in QML
    // even though the search took them as 0.
    EXPECT_EQ(item("button")->property("lastKind").toString(), "tap@undefined,undefined");
}

TEST_F(PenGesturesTest, GrabWritesAPictureOfTheArea)
{
    TempDir dir;
    // Neither directory exists yet; grab() has to create both.
    const QString file = QString::fromStdString(dir.file("shots/new/area.png"));
    // The stroke crosses the rectangle at y 350 and its trail is still shown when the picture is
    // taken.
    press({20, 350});
    move({180, 350});
    release({180, 350});
    ASSERT_TRUE(gestures->grab(QRectF(0, 300, 200, 100), file));
    const QImage image(file);
    ASSERT_EQ(image.size(), QSize(200, 100));
    // The page, not the trail: the grey rectangle under it.
    EXPECT_EQ(image.pixel(100, 50), qRgb(0xee, 0xee, 0xee));

    // The window is 400 by 500, so nothing of this area is left after clipping.
    EXPECT_FALSE(gestures->grab(QRectF(1000, 1000, 50, 50), QString::fromStdString(dir.file("outside.png"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("outside.png"))));
    // The area is valid here; saving fails because no image writer knows the suffix.
    EXPECT_FALSE(gestures->grab(QRectF(0, 0, 50, 50), QString::fromStdString(dir.file("no/such.unknownformat"))));
}

TEST_F(PenGesturesTest, TheFilterFollowsTheOverlayToAnotherWindow)
{
    QSignalSpy strokes(gestures, &PenGestures::stroke);
    QQuickWindow other;
    other.resize(400, 500);
    // The overlay sees the scene change and moves its filter from the old window to this one.
    root->setParentItem(other.contentItem());
    other.show();

    // The helper still sends to the old window, where the overlay no longer listens.
    stroke({20, 150}, {120, 150});
    EXPECT_EQ(strokes.count(), 0);
    const bool saved = PenInput::isTouchEvent;
    // The filter ignores everything while this static flag is set. It is put back afterwards
    // because it outlives the test.
    PenInput::isTouchEvent = false;
    // A right button press activates the overlay at once, so a single event shows that the filter
    // is in place.
    QMouseEvent pressEvent(QEvent::MouseButtonPress, QPointF(20, 150), QPointF(20, 150), Qt::RightButton,
                           Qt::RightButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(&other, &pressEvent);
    PenInput::isTouchEvent = saved;
    EXPECT_TRUE(gestures->active());
    // The local window is destroyed at the end of this test, before TearDown runs, so root has to
    // leave it now.
    root->setParentItem(nullptr);
}

}  // namespace

#include "pen_gestures_test.moc"
