// Pen and touch input without devices: a FIFO stands in for the evdev node
// (the name and range queries fail on it, so the range fallback of the
// settings gives the ranges), and tables of report frames go through
// PenInput::feed. The node folder points at an empty temporary folder, so no
// test looks at this machine's input devices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickView>
#include <QWindow>

#include <fcntl.h>
#include <limits>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/monotonic_clock.h"
#include "shell/core/files/small_file.h"
#include "shell/core/input/pen_input.h"
#include "testing/fifo_watchdog.h"
#include "testing/pen_fifo.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Ranges the tests give the FIFO devices: raw units map 1:1 onto a window
// of (max + 1) pixels, so expected positions are whole numbers.
constexpr int kMaxX = 1000;
constexpr int kMaxY = 2000;
// One more than the raw maximum, because mapToWindow() scales by the size minus one: raw 250 of
// 1000 lands on exactly 250.
constexpr int kWidth = kMaxX + 1;
constexpr int kHeight = kMaxY + 1;

// Milliseconds shared by every test and moved only forwards. The time of the last pen-up is
// process-wide as well, so going back would put it in the future.
qint64 fakeNow = 0;

// Sleeping moves the time on at once instead of waiting, so spans of seconds cost nothing.
class FakeClock final : public MonotonicClock {
public:
    qint64 nowMs() const override { return fakeNow; }
    void sleepMs(int ms) override { fakeNow += ms; }
};
// PenInput keeps a reference to its clock, so this one lives as long as the process.
FakeClock fakeClock;

// One mouse event copied by value together with PenInput's static sample, which the next delivery
// overwrites.
struct Delivered {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    QPointF position;
    double pressure;
    double tiltX;
    double tiltY;
    bool touch;
    bool lastPressWasPen;
};

// Records each mouse event with the current pen sample as it is during
// delivery, the moment the ink items read it.
class RecordingWindow : public QWindow {
public:
    // The window is never shown: the mapping needs only its geometry, and events are sent to it
    // directly.
    RecordingWindow() { setGeometry(0, 0, kWidth, kHeight); }
    std::vector<Delivered> events;

protected:
    // Only the three mouse types that PenInput sends are recorded; everything else gets the normal
    // window handling.
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            // The cast holds because these three event types are carried by QMouseEvent.
            auto *mouse = static_cast<QMouseEvent *>(event);
            events.push_back({event->type(), mouse->button(), mouse->buttons(), mouse->position(), PenInput::pressure,
                              PenInput::tiltX, PenInput::tiltY, PenInput::isTouchEvent, PenInput::lastPressWasPen()});
            return true;
        }
        default:
            return QWindow::event(event);
        }
    }
};

std::vector<input_event> events(const std::vector<InputRecord> &records) { return toInputEvents(records); }

// Joins the parts into one flat list. Each part keeps its own SYN_REPORT, so a single feed() can
// run through many frames.
std::vector<InputRecord> concat(std::initializer_list<std::vector<InputRecord>> parts)
{
    std::vector<InputRecord> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Touch frames: contacts are (slot, tracking id, x, y, touch major, tool type).
struct Contact {
    int slot;
    // Negative means that the contact in this slot has lifted; touchFrame() then leaves out
    // position, size and tool.
    int id;
    int x = 0;
    int y = 0;
    int major = 0;
    int tool = 0;
};

// Builds one report frame. The slot record comes first for each contact because the records after
// it belong to that slot, and the single SYN_REPORT at the end makes all the changes take effect
// together.
std::vector<InputRecord> touchFrame(const std::vector<Contact> &contacts)
{
    std::vector<InputRecord> records;
    for (const Contact &c : contacts) {
        records.push_back({EV_ABS, ABS_MT_SLOT, c.slot});
        records.push_back({EV_ABS, ABS_MT_TRACKING_ID, c.id});
        if (c.id >= 0) {
            records.push_back({EV_ABS, ABS_MT_POSITION_X, c.x});
            records.push_back({EV_ABS, ABS_MT_POSITION_Y, c.y});
            records.push_back({EV_ABS, ABS_MT_TOUCH_MAJOR, c.major});
            records.push_back({EV_ABS, ABS_MT_TOOL_TYPE, c.tool});
        }
    }
    records.push_back({EV_SYN, SYN_REPORT, 0});
    return records;
}

// Lifts the given slots within one frame, so no frame in between shows only some of them gone.
std::vector<InputRecord> lift(std::initializer_list<int> slotNumbers)
{
    std::vector<Contact> contacts;
    for (int slot : slotNumbers)
        contacts.push_back({slot, -1});
    return touchFrame(contacts);
}

std::string typeName(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress: return "press";
    case QEvent::MouseMove: return "move";
    case QEvent::MouseButtonRelease: return "release";
    default: return "other";
    }
}

// Reduces the events to their order, so a whole sequence is compared in one assertion and a
// mismatch prints readable names.
std::vector<std::string> kinds(const std::vector<Delivered> &delivered)
{
    std::vector<std::string> names;
    for (const auto &d : delivered)
        names.push_back(typeName(d.type));
    return names;
}

// Positions carried by rawPress, in order.
std::shared_ptr<std::vector<QPointF>> watchRawPresses(PenInput &input)
{
    // Shared between the caller and the connected lambda, which lives on with the connection after
    // this function has returned.
    auto seen = std::make_shared<std::vector<QPointF>>();
    QObject::connect(&input, &PenInput::rawPress, [seen](double nx, double ny) { seen->emplace_back(nx, ny); });
    return seen;
}

// Runs the event loop until the condition holds, which lets socket notifiers deliver what was
// written to a FIFO. It gives up after 500 rounds or five seconds, whichever comes first, and asks
// once more at the end because the last round may have brought the event.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 500 && timer.elapsed() < 5000; ++round) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Builds inputs from the fields queries, range and nodeFolder. Their values are copied when an
// input is made, so a test must change them first. Inputs made through keep() are brought back to
// "pen away" after the test; a test that owns a pen with a window directly has to feed the leave
// itself.
class PenInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Well past any pen-up left behind by an earlier test.
        fakeNow += 1000000;
        // The sample is static and would otherwise carry over from the test before.
        PenInput::pressure = 1.0;
        PenInput::tiltX = PenInput::tiltY = 0;
    }

    void TearDown() override
    {
        // The pen-active flag is process-wide: leave it clear for the next test.
        for (auto &pen : pens_) {
            // keep() only notes a missing device and goes on, so one can turn up here. The
            // fixture's window must still exist at this point: without a window no frame is judged
            // and the presence flag would stay set.
            if (pen->available())
                pen->feed(events(concat({penUp(), penLeave(), penLeave(true)})));
        }
        // The inputs go before the nodes they read from.
        pens_.clear();
        fifos_.clear();
    }

    // The settings the shell would give an input whose node is chosen (or,
    // with an empty node, looked for by name in the node folder).
    InputDeviceSettings settings(const std::string &conf, const std::string &node,
                                 const char *deviceName = "Elan marker input") const
    {
        InputDeviceSettings result;
        result.mappingFile = QString::fromStdString(conf);
        result.deviceName = QString::fromLatin1(deviceName);
        result.chosenNode = QString::fromStdString(node);
        // Counts only for a chosen node. An input that searches by name needs real answers to its
        // axis queries.
        result.rangeFallback = range;
        result.nodeFolder = QString::fromStdString(nodeFolder);
        return result;
    }
    // Gives each input its own copy of the queries, together with the shared fake clock.
    PenInput::Seams seams() const { return {&fakeClock, queries}; }
    // With no node given, the search runs over the empty folder and finds nothing. The mapping
    // file is loaded all the same, which is all that the mapping file tests need.
    std::unique_ptr<PenInput> pen(const std::string &conf, const std::string &node = "",
                                  const char *deviceName = "Elan marker input") const
    {
        return std::make_unique<PenInput>(PenInput::Kind::Pen, settings(conf, node, deviceName), seams());
    }
    // Making one also registers it as the process's touch instance, so fingers() reports on the
    // latest one made.
    std::unique_ptr<PenInput> touch(const std::string &conf, const std::string &node) const
    {
        return std::make_unique<PenInput>(PenInput::Kind::Touch, settings(conf, node, "Elan touch input"), seams());
    }

    PenFifo &newFifo()
    {
        // The count gives each node a name of its own, node0, node1 and so on. Storing pointers
        // keeps earlier references valid when the list grows.
        fifos_.push_back(std::make_unique<PenFifo>(dir.file("node" + std::to_string(fifos_.size()))));
        return *fifos_.back();
    }

    // Takes ownership and returns a reference that lasts until TearDown(). The window may be null.
    // The check is an EXPECT because ASSERT can't be used in a function that returns a value.
    PenInput &keep(std::unique_ptr<PenInput> made, RecordingWindow *window)
    {
        pens_.push_back(std::move(made));
        PenInput &input = *pens_.back();
        EXPECT_TRUE(input.available());
        input.setWindow(window);
        return input;
    }

    PenInput &makePen(RecordingWindow *window) { return keep(pen(dir.file("pen.conf"), newFifo().path()), window); }
    PenInput &makeTouch(RecordingWindow *window)
    {
        return keep(touch(dir.file("touch.conf"), newFifo().path()), window);
    }

    TempDir dir;
    TempDir emptyFolder;
    // What the FIFO nodes answer for: no name, no axis; the ranges are the
    // fallback's.
    EventDeviceReader::Queries queries;
    std::optional<QSize> range = QSize(kMaxX, kMaxY);
    // Initialised from emptyFolder, which must therefore be declared above it.
    std::string nodeFolder = emptyFolder.path();
    // Declared before the inputs, so it is destroyed after them.
    RecordingWindow window;

private:
    std::vector<std::unique_ptr<PenFifo>> fifos_;
    std::vector<std::unique_ptr<PenInput>> pens_;
};

TEST_F(PenInputTest, StrokeGivesOnePressAMovePerFrameAndOneRelease)
{
    PenInput &pen = makePen(&window);
    const auto rawPresses = watchRawPresses(pen);
    // The hover frames press nothing. The four samples give one press and three moves, and the end
    // of the stroke gives the release, so the last hover has nothing left to close.
    pen.feed(events(concat({penHover(100, 100), penHover(120, 130),
                            penStroke({{100, 200, 4095, 0, 0}, {100, 200, 2048}, {300, 400, 1024}, {300, 400, 0}}),
                            penHover(300, 400)})));

    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "move", "move", "move", "release"}));
    ASSERT_EQ(rawPresses->size(), 1u);
    // Raw (100, 200) over the ranges 1000 and 2000 is 0.1 on both axes.
    EXPECT_DOUBLE_EQ((*rawPresses)[0].x(), 0.1);
    EXPECT_DOUBLE_EQ((*rawPresses)[0].y(), 0.1);

    const auto &press = window.events[0];
    EXPECT_EQ(press.button, Qt::LeftButton);
    EXPECT_EQ(press.buttons, Qt::LeftButton);
    EXPECT_EQ(press.position, QPointF(100, 200));
    // The node answers no pressure query, so 4095 is the default maximum and 4095 / 4095 is full
    // pressure.
    EXPECT_DOUBLE_EQ(press.pressure, 1.0);
    EXPECT_FALSE(press.touch);
    EXPECT_TRUE(press.lastPressWasPen);

    // A move goes out for every frame while down, also when nothing moved;
    // touching with zero pressure still counts as down.
    EXPECT_EQ(window.events[1].position, QPointF(100, 200));
    EXPECT_DOUBLE_EQ(window.events[1].pressure, 2048.0 / 4095.0);
    EXPECT_EQ(window.events[2].position, QPointF(300, 400));
    EXPECT_DOUBLE_EQ(window.events[3].pressure, 0.0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(window.events[size_t(i)].button, Qt::NoButton);
        EXPECT_EQ(window.events[size_t(i)].buttons, Qt::LeftButton);
    }
    // A release names the button that changed, while the set of held buttons is already empty.
    EXPECT_EQ(window.events[4].button, Qt::LeftButton);
    EXPECT_EQ(window.events[4].buttons, Qt::NoButton);
}

TEST_F(PenInputTest, EraserEndPressesTheRightButton)
{
    PenInput &pen = makePen(&window);
    // The button is chosen at the press and reused for the moves and the release, so every event
    // of the stroke must agree on the right button.
    pen.feed(events(penStroke({{10, 10, 500}, {20, 20, 500}}, true)));
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "move", "release"}));
    EXPECT_EQ(window.events[0].button, Qt::RightButton);
    EXPECT_EQ(window.events[0].buttons, Qt::RightButton);
    EXPECT_EQ(window.events[1].buttons, Qt::RightButton);
    EXPECT_EQ(window.events[2].button, Qt::RightButton);
    EXPECT_EQ(window.events[2].buttons, Qt::NoButton);

    // The pen end afterwards is the left button again.
    window.events.clear();
    // Only a BTN_TOOL_RUBBER record changes the eraser state, so a left press here shows that the
    // first stroke took it back.
    pen.feed(events(penStroke({{10, 10, 500}})));
    ASSERT_FALSE(window.events.empty());
    EXPECT_EQ(window.events[0].button, Qt::LeftButton);
}

TEST_F(PenInputTest, PressureAndTiltAreNormalisedAndClamped)
{
    // The name function is left empty and falls back to the ioctl, which fails on a FIFO. That
    // does no harm because a chosen node may have any name.
    queries = EventDeviceReader::Queries({{}, [](int, unsigned axis) -> std::optional<input_absinfo> {
        switch (axis) {
        case ABS_X: return input_absinfo{0, 0, kMaxX, 0, 0, 0};
        case ABS_Y: return input_absinfo{0, 0, kMaxY, 0, 0, 0};
        case ABS_PRESSURE: return input_absinfo{0, 0, 1000, 0, 0, 0};
        // The only tilt range ever asked for. Its maximum of 60 scales tilt Y as well.
        case ABS_TILT_X: return input_absinfo{0, -60, 60, 0, 0, 0};
        }
        return std::nullopt;
    }});
    PenInput &pen = makePen(&window);
    // The first case divides plainly: 250 / 1000, 30 / 60 and -15 / 60. The second goes past every
    // limit and is clamped to 1, 1 and -1. The third has a negative pressure, which becomes 0
    // while the touch key still makes the pen count as down.
    struct Case {
        PenSample sample;
        double pressure, tiltX, tiltY;
    } cases[] = {
        {{5, 5, 250, 30, -15}, 0.25, 0.5, -0.25},
        {{5, 5, 1500, 90, -200}, 1.0, 1.0, -1.0},
        {{5, 5, -3, 0, 60}, 0.0, 0.0, 1.0},
    };
    for (const auto &c : cases) {
        window.events.clear();
        pen.feed(events(penStroke({c.sample})));
        // One sample makes exactly a press and a release; the press carries the sample.
        ASSERT_EQ(window.events.size(), 2u) << c.sample.pressure;
        EXPECT_DOUBLE_EQ(window.events[0].pressure, c.pressure) << c.sample.pressure;
        EXPECT_DOUBLE_EQ(window.events[0].tiltX, c.tiltX) << c.sample.tiltX;
        EXPECT_DOUBLE_EQ(window.events[0].tiltY, c.tiltY) << c.sample.tiltY;
    }
}

TEST_F(PenInputTest, PenWithoutTiltAxisReportsNoTilt)
{
    // The FIFO answers no axis query: pressure maximum 4095, no tilt.
    PenInput &pen = makePen(&window);
    // A leftover value shows that a pen without tilt writes zeros, unlike a finger, which leaves
    // the tilt alone.
    PenInput::tiltX = 0.7;
    pen.feed(events(penStroke({{5, 5, 4095, 40, 40}})));
    ASSERT_FALSE(window.events.empty());
    EXPECT_DOUBLE_EQ(window.events[0].tiltX, 0.0);
    EXPECT_DOUBLE_EQ(window.events[0].tiltY, 0.0);
    EXPECT_DOUBLE_EQ(window.events[0].pressure, 1.0);
}

TEST_F(PenInputTest, MappingSwapsFlipsAndClampsToTheWindow)
{
    PenInput &pen = makePen(&window);
    // Swapping comes before flipping. For raw (100, 1000) the fractions are 0.1 and 0.5; swapped
    // they are 0.5 and 0.1, flipped 0.5 and 0.9, giving (500, 1800). Clamping comes last: with
    // swap and flip X, raw y 99999 turns into a large negative x and ends at 0. The case with the
    // limits of int checks that the subtraction doesn't overflow.
    struct Case {
        bool swap, flipX, flipY;
        int x, y;
        QPointF expected;
    } cases[] = {
        {false, false, false, 250, 500, {250, 500}},
        {false, true, false, 250, 500, {750, 500}},
        {false, false, true, 250, 500, {250, 1500}},
        // Swapped: window X follows the device's Y fraction and vice versa.
        {true, false, false, 250, 500, {0.25 * 1000, 0.25 * 2000}},
        {true, true, true, 100, 1000, {0.5 * 1000, 0.9 * 2000}},
        {false, false, false, -400, 2600, {0, 2000}},
        {false, false, false, 5000, -1, {1000, 0}},
        {true, true, false, -50, 99999, {0, 0}},
        {false, false, false, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), {0, 2000}},
    };
    for (const auto &c : cases) {
        // The new mapping applies from the next frame, so one input serves all the cases.
        pen.setMapping(c.swap, c.flipX, c.flipY);
        window.events.clear();
        pen.feed(events(penStroke({{c.x, c.y, 100}})));
        ASSERT_FALSE(window.events.empty());
        EXPECT_EQ(window.events[0].position, c.expected)
            << c.swap << c.flipX << c.flipY << " " << c.x << "," << c.y;
    }
}

TEST_F(PenInputTest, RawPressIsNormalisedBeforeMappingAndNotClamped)
{
    PenInput &pen = makePen(&window);
    pen.setMapping(true, true, true);
    const auto rawPresses = watchRawPresses(pen);
    // -100 / 1000 is -0.1 and 3000 / 2000 is 1.5. With all three switches on, a mapped or clamped
    // value would come out differently.
    pen.feed(events(penStroke({{-100, 3000, 100}})));
    ASSERT_EQ(rawPresses->size(), 1u);
    EXPECT_DOUBLE_EQ((*rawPresses)[0].x(), -0.1);
    EXPECT_DOUBLE_EQ((*rawPresses)[0].y(), 1.5);
}

TEST_F(PenInputTest, NothingIsDeliveredWithoutAWindow)
{
    PenInput &pen = makePen(nullptr);
    const auto rawPresses = watchRawPresses(pen);
    pen.feed(events(penStroke({{5, 5, 100}, {6, 6, 100}})));
    // rawPress is held back as well, because the frame is dropped before anything is decided about
    // it.
    EXPECT_TRUE(rawPresses->empty());
    EXPECT_TRUE(window.events.empty());
}

TEST_F(PenInputTest, MappingFileIsReadBySubstring)
{
    // Covers a single key, keys with the value 0, a match inside a comment line, the wrong letter
    // case and an empty file.
    struct Case {
        const char *text;
        bool swap, flipX, flipY;
    } cases[] = {
        {"swap=1", true, false, false},
        {"swap=0\nflipx=1\nflipy=1\n", false, true, true},
        {"# flipy=1 anywhere counts", false, false, true},
        {"SWAP=1\nFlipX=1\n", false, false, false},
        {"", false, false, false},
    };
    for (const auto &c : cases) {
        TempDir confDir;
        writeFile(confDir.file("pen.conf"), c.text);
        const auto input = pen(confDir.file("pen.conf"));
        EXPECT_EQ(input->swapAxes(), c.swap) << c.text;
        EXPECT_EQ(input->flipX(), c.flipX) << c.text;
        EXPECT_EQ(input->flipY(), c.flipY) << c.text;
    }
    // Here even the folder is missing; the mapping stays at its defaults and the input is still
    // constructed.
    const auto missing = pen(dir.file("absent/pen.conf"));
    EXPECT_FALSE(missing->swapAxes() || missing->flipX() || missing->flipY());
}

TEST_F(PenInputTest, AMappingFileThatIsNotASmallRegularFileCountsAsUnreadable)
{
    const struct {
        const char *label;
        // The lambdas capture nothing, so they convert to this plain function pointer. A failed
        // ASSERT inside one leaves only that lambda, not the test.
        void (*make)(const std::string &path);
    } cases[] = {
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const std::string &path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
        {"a file over the size limit",
         [](const std::string &path) {
             // The content is a valid mapping with every switch on, and the file is then grown to
             // one byte over the limit. Only its size can be the reason for it being ignored.
             writeFile(path, "swap=1\nflipx=1\nflipy=1\n");
             ASSERT_EQ(::truncate(path.c_str(), smallfile::sizeLimit + 1), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir confDir;
        const std::string conf = confDir.file("pen.conf");
        c.make(conf);
        // Set up before the input, because a blocking open of a FIFO without a writer would hang
        // inside the constructor.
        FifoWatchdog watchdog(conf);
        const auto input = pen(conf);
        EXPECT_FALSE(watchdog.fired()) << "the mapping file was waited on";
        EXPECT_FALSE(input->swapAxes() || input->flipX() || input->flipY());
    }

    // At the limit the file is still read.
    TempDir confDir;
    std::string text = "flipx=1\n";
    // Padding with newlines brings the file to exactly the limit without changing what it says.
    text.resize(std::size_t(smallfile::sizeLimit), '\n');
    writeFile(confDir.file("pen.conf"), text);
    EXPECT_TRUE(pen(confDir.file("pen.conf"))->flipX());
}

TEST_F(PenInputTest, SetMappingWritesTheFileAndTheNextInstanceReadsIt)
{
    // Neither folder exists yet, so setMapping() has to create the whole path before it writes.
    const std::string conf = dir.file("data/sub/pen.conf");
    {
        const auto input = pen(conf);
        int changed = 0;
        // Connected after construction, so only the signal from setMapping() is counted.
        QObject::connect(input.get(), &PenInput::changed, [&changed] { ++changed; });
        input->setMapping(true, false, true);
        EXPECT_EQ(changed, 1);
    }
    EXPECT_EQ(readFile(conf), "swap=1\nflipx=0\nflipy=1\n");
    // A finished write leaves no temporary file beside the mapping.
    EXPECT_FALSE(fileExists(conf + ".tmp"));
    const auto again = pen(conf);
    EXPECT_TRUE(again->swapAxes());
    EXPECT_FALSE(again->flipX());
    EXPECT_TRUE(again->flipY());
}

TEST_F(PenInputTest, UnwritableMappingStillAppliesAndNotifies)
{
    // A regular file where a folder is needed makes both creating the path and writing the mapping
    // fail.
    writeFile(dir.file("blocker"), "a file where the folder should be");
    const auto input = pen(dir.file("blocker/pen.conf"));
    int changed = 0;
    QObject::connect(input.get(), &PenInput::changed, [&changed] { ++changed; });
    input->setMapping(false, true, false);
    EXPECT_EQ(changed, 1);
    // The switches are set before the write is tried, so its failure doesn't take them back.
    EXPECT_TRUE(input->flipX());
}

TEST_F(PenInputTest, CalibrationDerivesTheMappingFromTwoTaps)
{
    PenInput &pen = makePen(&window);
    // Each mapping puts the second tap to the right of the first and the first in the upper half.
    // In the fourth case x changes by 0.8 and y by only 0.05, so nothing swaps, x rises, so X
    // stays, and the first y of 0.9 flips Y.
    struct Case {
        double ax, ay, bx, by;
        bool swap, flipX, flipY;
    } cases[] = {
        {0.1, 0.1, 0.9, 0.1, false, false, false},
        {0.1, 0.1, 0.1, 0.9, true, false, false},
        {0.9, 0.1, 0.1, 0.1, false, true, false},
        {0.1, 0.9, 0.9, 0.85, false, false, true},
        {0.9, 0.9, 0.88, 0.1, true, true, true},
    };
    for (const auto &c : cases) {
        pen.calibrate(c.ax, c.ay, c.bx, c.by);
        EXPECT_EQ(pen.swapAxes(), c.swap) << c.ax << " " << c.ay << " " << c.bx << " " << c.by;
        EXPECT_EQ(pen.flipX(), c.flipX) << c.ax << " " << c.ay << " " << c.bx << " " << c.by;
        EXPECT_EQ(pen.flipY(), c.flipY) << c.ax << " " << c.ay << " " << c.bx << " " << c.by;
    }
}

TEST_F(PenInputTest, RangeFallbackOnlyWithTwoParts)
{
    // A missing or non-numeric part counts as 0, and a maximum of 0 or less isn't above the
    // minimum of 0, so the node is refused. One part or three give no fallback at all, which
    // leaves the failed axis queries without a substitute.
    struct Case {
        const char *range;
        bool available;
    } cases[] = {
        {"900,700", true}, {"900", false}, {"900,700,5", false}, {"", false},
        {",700", false},   {"0,700", false}, {"abc,700", false}, {"900,-3", false},
    };
    for (const auto &c : cases) {
        PenFifo fifo(dir.file("range-node"));
        // Set before the input is made, since the settings copy it.
        range = penRangeFrom(c.range);
        const auto input = pen(dir.file("pen.conf"), fifo.path());
        EXPECT_EQ(input->available(), c.available) << c.range;
        EXPECT_EQ(input->device(), c.available ? QString::fromStdString(fifo.path()) : QString()) << c.range;
        if (!c.available)
            continue;
        // Destroyed before the input in each round; PenInput holds it through a QPointer, which
        // then becomes null.
        RecordingWindow target;
        input->setWindow(&target);
        // The raw maximum lands on the last pixel, and half of it, 450 of 900 and 350 of 700, on
        // the middle.
        input->feed(events(concat({penStroke({{900, 700, 1}}), penStroke({{450, 350, 1}})})));
        ASSERT_EQ(target.events.size(), 4u);
        EXPECT_EQ(target.events[0].position, QPointF(kWidth - 1, kHeight - 1));
        EXPECT_EQ(target.events[2].position, QPointF((kWidth - 1) / 2.0, (kHeight - 1) / 2.0));
        // This input isn't in the fixture's list, so the pen has to be sent away here, while its
        // window still exists.
        input->feed(events(penLeave()));
    }
}

// A fake set of event nodes: FIFOs in the scanned folder, answering the name
// and axis queries by path.
struct FakeNode {
    // The file name within the scanned folder, from which find() recognises the node.
    std::string entry;
    QByteArray name;
    int minX, maxX, minY, maxY;
};

// The queries receive only a descriptor, and its link under /proc/self/fd leads back to the path
// it was opened by.
std::string pathOfDescriptor(int fd)
{
    char target[4096] = {};
    const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    // readlink() doesn't terminate the text, so its length comes from the return value.
    return size > 0 ? std::string(target, size_t(size)) : std::string();
}

TEST_F(PenInputTest, DiscoveryTakesTheFirstNodeWithTheExactNameAndARange)
{
    TempDir nodes;
    // In name order, event0 fails because of the trailing space in its name and event1 because its
    // y range is empty, so event2 wins before event3 is tried. The table lists event3 first to
    // show that order of creation doesn't matter, and mouse0 lies outside the "event*" pattern.
    const std::vector<FakeNode> fake = {
        {"event0", "Elan marker input ", 0, 100, 0, 100},
        {"event1", "Elan marker input", 0, 100, 50, 50},
        {"event3", "Elan marker input", 0, 300, 0, 400},
        {"event2", "Elan marker input", 0, 200, 0, 200},
        {"mouse0", "Elan marker input", 0, 100, 0, 100},
    };
    std::vector<std::unique_ptr<PenFifo>> fifos;
    for (const auto &node : fake)
        fifos.push_back(std::make_unique<PenFifo>(nodes.file(node.entry)));
    // Captures copies of the table and the folder, so the queries can be passed on and kept
    // without depending on this test's variables.
    auto find = [fake, folder = nodes.path()](int fd) -> const FakeNode * {
        const std::string path = pathOfDescriptor(fd);
        for (const auto &node : fake) {
            if (path == folder + "/" + node.entry)
                return &node;
        }
        return nullptr;
    };
    queries = EventDeviceReader::Queries({[find](int fd) { return find(fd) ? find(fd)->name : QByteArray(); },
                                [find](int fd, unsigned axis) -> std::optional<input_absinfo> {
                                    const FakeNode *node = find(fd);
                                    // Pressure and tilt stay unanswered, so each pen keeps its
                                    // default pressure maximum and has no tilt.
                                    if (!node || (axis != ABS_X && axis != ABS_Y))
                                        return std::nullopt;
                                    return axis == ABS_X ? input_absinfo{0, node->minX, node->maxX, 0, 0, 0}
                                                         : input_absinfo{0, node->minY, node->maxY, 0, 0, 0};
                                }});
    nodeFolder = nodes.path();

    const auto found = pen(dir.file("pen.conf"));
    EXPECT_EQ(found->device(), QString::fromStdString(nodes.file("event2")));

    // No node in the folder reports this name, so all of them are refused.
    const auto other = pen(dir.file("pen.conf"), "", "Elan stylus");
    EXPECT_FALSE(other->available());
    EXPECT_TRUE(other->device().isEmpty());

    // A chosen node comes first and may have any name.
    const auto chosen = pen(dir.file("pen.conf"), nodes.file("event0"), "Elan stylus");
    // event0 was passed over in the search by name, yet it is taken here under a name that matches
    // nothing.
    EXPECT_EQ(chosen->device(), QString::fromStdString(nodes.file("event0")));
    chosen->feed(events(penLeave()));
    found->feed(events(penLeave()));
}

TEST_F(PenInputTest, TouchEventsCarryFullPressureAndTheTouchFlagOnlyDuringDelivery)
{
    PenInput &touch = makeTouch(&window);
    PenInput &pen = makePen(&window);
    fakeNow += 5000;
    // A finger's sample has no tilt, so this value has to come through all three events unchanged.
    PenInput::tiltX = 0.3;
    touch.feed(events(touchFrame({{0, 7, 100, 200}})));
    touch.feed(events(touchFrame({{0, 7, 110, 220}})));
    touch.feed(events(lift({0})));
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "move", "release"}));
    for (const auto &d : window.events) {
        EXPECT_TRUE(d.touch);
        EXPECT_DOUBLE_EQ(d.pressure, 1.0);
        EXPECT_DOUBLE_EQ(d.tiltX, 0.3);
        EXPECT_FALSE(d.lastPressWasPen);
    }
    EXPECT_EQ(window.events[0].position, QPointF(100, 200));
    // A lift carries no position, so the release goes out where the finger was last seen.
    EXPECT_EQ(window.events[2].position, QPointF(110, 220));
    // The touch flag lasts only for the delivery, whereas the kind of the last press is kept until
    // the next press.
    EXPECT_FALSE(PenInput::isTouchEvent);
    EXPECT_FALSE(PenInput::lastPressWasPen());

    pen.feed(events(penDown({5, 5, 100})));
    EXPECT_TRUE(PenInput::lastPressWasPen());
    // A pen event must carry a cleared flag even though the touch screen was the last to send.
    EXPECT_FALSE(window.events.back().touch);
}

TEST_F(PenInputTest, FingerIsIgnoredForASecondAfterThePenLeaves)
{
    PenInput &touch = makeTouch(&window);
    PenInput &pen = makePen(&window);
    struct Case {
        qint64 after;
        bool delivered;
    } cases[] = {{0, false}, {500, false}, {999, false}, {1000, true}, {4000, true}};
    // 999 ms after the pen leaves the finger is still ignored, and at 1000 ms it gets through.
    // That pins the limit to the exact millisecond.
    for (const auto &c : cases) {
        window.events.clear();
        // While the pen is near, the finger never gets through.
        pen.feed(events(penHover(5, 5)));
        // Ten seconds make no difference here: the wait is counted from when the pen leaves, and
        // it is still near.
        fakeNow += 10000;
        touch.feed(events(touchFrame({{0, 1, 50, 50}})));
        touch.feed(events(lift({0})));
        EXPECT_TRUE(window.events.empty());
        pen.feed(events(penLeave()));
        // The frame that took the pen away was stamped with this same time, since the fake clock
        // hasn't moved in between.
        const qint64 penUp = fakeNow;
        fakeNow = penUp + c.after;
        touch.feed(events(touchFrame({{0, 1, 50, 50}})));
        touch.feed(events(lift({0})));
        EXPECT_EQ(kinds(window.events), c.delivered ? (std::vector<std::string>{"press", "release"})
                                                    : std::vector<std::string>{})
            << c.after;
        fakeNow += 100000;
    }
}

TEST_F(PenInputTest, PenClosesAnOpenFingerPress)
{
    PenInput &touch = makeTouch(&window);
    PenInput &pen = makePen(&window);

    // Pen comes near: the finger's press is closed with the next touch report.
    touch.feed(events(touchFrame({{0, 1, 40, 60}})));
    pen.feed(events(penHover(500, 500)));
    // Hovering alone sends nothing. The pen closes the finger's press directly only when it
    // presses itself.
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press"}));
    touch.feed(events(touchFrame({{0, 1, 45, 65}})));
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release"}));
    EXPECT_TRUE(window.events[1].touch);
    // The ignored frame had already updated the contact, so the release carries the new position
    // rather than that of the press.
    EXPECT_EQ(window.events[1].position, QPointF(45, 65));
    pen.feed(events(penLeave()));
    touch.feed(events(lift({0})));
    // The press was already closed, so the later lift has nothing to release.
    EXPECT_EQ(window.events.size(), 2u);

    // Pen touches down at once (no proximity frame first): the release comes
    // before the pen's press.
    fakeNow += 5000;
    window.events.clear();
    touch.feed(events(touchFrame({{0, 2, 40, 60}})));
    // No tool record is sent, so the pen isn't in proximity; contact alone has to make it present.
    // Its press then closes the finger's press in the same frame.
    pen.feed(events(concat({{{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, 300}, {EV_ABS, ABS_Y, 300}, {EV_ABS, ABS_PRESSURE, 9}},
                            {{EV_SYN, SYN_REPORT, 0}}})));
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release", "press"}));
    EXPECT_TRUE(window.events[1].touch);
    // No touch report came in between, so the finger's last position, that of its press, is used.
    EXPECT_EQ(window.events[1].position, QPointF(40, 60));
    EXPECT_FALSE(window.events[2].touch);
    touch.feed(events(lift({0})));
    EXPECT_EQ(window.events.size(), 3u);
}

TEST_F(PenInputTest, PalmLatchHoldsUntilEveryContactLifts)
{
    queries = EventDeviceReader::Queries({{}, [](int, unsigned axis) -> std::optional<input_absinfo> {
        switch (axis) {
        case ABS_MT_POSITION_X: return input_absinfo{0, 0, kMaxX, 0, 0, 0};
        case ABS_MT_POSITION_Y: return input_absinfo{0, 0, kMaxY, 0, 0, 0};
        case ABS_MT_TOUCH_MAJOR: return input_absinfo{0, 0, 100, 0, 0, 0};
        }
        return std::nullopt;
    }});
    PenInput &touch = makeTouch(&window);  // palm above 100 * 3 / 10 = 30
    // Each case adds a reason to ignore touch while a finger is down in slot 0: three more
    // contacts make four, a palm tool has a small size of 5, and a size of 31 lies one above the
    // limit. Each contact breaks just one rule, so a failure points to that rule.
    struct Case {
        const char *name;
        std::vector<Contact> offending;
        std::vector<int> offendingSlots;
    } cases[] = {
        {"four contacts", {{1, 11, 10, 10}, {2, 12, 20, 20}, {3, 13, 30, 30}}, {1, 2, 3}},
        {"palm tool", {{4, 14, 10, 10, 5, 2}}, {4}},
        {"large contact", {{5, 15, 10, 10, 31}}, {5}},
    };
    for (const auto &c : cases) {
        window.events.clear();
        // A size of 30 is exactly at the limit and still counts as a finger.
        touch.feed(events(touchFrame({{0, 1, 100, 100, 30}})));
        ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press"})) << c.name;
        // Slot 0 isn't mentioned, so its contact stays down alongside the new ones.
        touch.feed(events(touchFrame(c.offending)));
        ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release"})) << c.name;
        // The offender lifts first; the finger left behind stays ignored.
        std::vector<Contact> lifted;
        for (int slot : c.offendingSlots)
            lifted.push_back({slot, -1});
        touch.feed(events(touchFrame(lifted)));
        // By now this finger alone would be acceptable, but it was down during the palm and has to
        // lift first.
        touch.feed(events(touchFrame({{0, 1, 120, 120, 30}})));
        EXPECT_EQ(window.events.size(), 2u) << c.name;
        touch.feed(events(lift({0})));
        // With every contact gone the latch is open again, and a new tracking id starts an
        // ordinary press.
        touch.feed(events(touchFrame({{0, 2, 130, 130}})));
        touch.feed(events(lift({0})));
        EXPECT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release", "press", "release"})) << c.name;
    }
}

TEST_F(PenInputTest, PalmThresholdComesFromTheContactSizeAxis)
{
    // A size maximum of 100 gives a limit of 60 with a resolution of 3, and of 30 without one.
    // Maxima of 6 and 7 give 18 / 10 and 21 / 10, rounded down to 1 and 2. A maximum of 0 or a
    // missing axis sets no limit, for which 1 << 30 serves as a very large finger.
    struct Case {
        std::optional<input_absinfo> major;
        int resolutionX;
        int largestFinger;  // a contact this size is still a finger; one unit more is a palm
    } cases[] = {
        {input_absinfo{0, 0, 100, 0, 0, 0}, 3, 60},
        {input_absinfo{0, 0, 100, 0, 0, 0}, 0, 30},
        {input_absinfo{0, 0, 6, 0, 0, 0}, 0, 1},
        {input_absinfo{0, 0, 7, 0, 0, 0}, 0, 2},
        {input_absinfo{0, 0, 0, 0, 0, 0}, 0, 1 << 30},
        // Sizes near the type's limit must not overflow the arithmetic.
        {input_absinfo{0, 0, std::numeric_limits<int>::max(), 0, 0, 0}, 0, 644245094},
        {input_absinfo{0, 0, 100, 0, 0, 0}, 1 << 28, std::numeric_limits<int>::max() - 1},
        {std::nullopt, 5, 1 << 30},
    };
    for (const auto &c : cases) {
        queries = EventDeviceReader::Queries({{}, [c](int, unsigned axis) -> std::optional<input_absinfo> {
            switch (axis) {
            // The resolution is the last field of the X axis answer, which tryNode() passes on to
            // the device's probe().
            case ABS_MT_POSITION_X: return input_absinfo{0, 0, kMaxX, 0, 0, c.resolutionX};
            case ABS_MT_POSITION_Y: return input_absinfo{0, 0, kMaxY, 0, 0, 0};
            case ABS_MT_TOUCH_MAJOR: return c.major;
            }
            return std::nullopt;
        }});
        PenFifo fifo(dir.file("touch-node"));
        const auto input = touch(dir.file("touch.conf"), fifo.path());
        RecordingWindow target;
        input->setWindow(&target);
        input->feed(events(touchFrame({{0, 1, 10, 10, c.largestFinger}})));
        input->feed(events(lift({0})));
        // A press and a release show that the contact was taken for a finger.
        EXPECT_EQ(target.events.size(), 2u) << c.largestFinger;
        // The larger entries stand for sizes that must be accepted, not for a limit to step over.
        if (c.largestFinger < (1 << 30)) {
            input->feed(events(touchFrame({{0, 1, 10, 10, c.largestFinger + 1}})));
            input->feed(events(lift({0})));
            // The count stays at two, so the larger contact sent neither a press nor a release.
            EXPECT_EQ(target.events.size(), 2u) << c.largestFinger;
        }
    }
}

TEST_F(PenInputTest, FingersAreCountedAndMappedInSlotOrder)
{
    // No touch instance is registered at this point, so both calls must cope with having none.
    EXPECT_EQ(PenInput::fingers(), 0);
    EXPECT_EQ(PenInput::finger(0), QPointF(0, 0));
    PenInput &touch = makeTouch(&window);
    touch.setMapping(false, true, false);
    // Slot 3 is sent before slot 0, yet slot 0 must come out as the first finger.
    touch.feed(events(touchFrame({{3, 30, 600, 800}, {0, 5, 100, 200}})));
    // Out-of-range slots are dropped, also their later records.
    touch.feed(events(concat({{{EV_ABS, ABS_MT_SLOT, 12}, {EV_ABS, ABS_MT_TRACKING_ID, 9},
                               {EV_ABS, ABS_MT_POSITION_X, 1}}, {{EV_SYN, SYN_REPORT, 0}}})));
    EXPECT_EQ(PenInput::fingers(), 2);
    // With X flipped, raw 100 becomes 900. Had the position sent for slot 12 leaked into slot 0,
    // the slot in use before it, raw 1 would have given 999.
    EXPECT_EQ(PenInput::finger(0), QPointF(900, 200));
    EXPECT_EQ(PenInput::finger(1), QPointF(400, 800));
    // An index out of range gives the origin, which is also a possible finger position, so callers
    // have to go by fingers().
    EXPECT_EQ(PenInput::finger(5), QPointF(0, 0));
    EXPECT_EQ(PenInput::finger(-1), QPointF(0, 0));
    touch.feed(events(lift({0})));
    EXPECT_EQ(PenInput::fingers(), 1);
    // Indices count the contacts that are down, so the finger in slot 3 moves up to index 0 once
    // slot 0 lifts.
    EXPECT_EQ(PenInput::finger(0), QPointF(400, 800));
}

TEST_F(PenInputTest, TheKindComesFromHowTheInputIsMadeNotFromTheDeviceName)
{
    // Names the other way round: each still reads its own kind of records.
    PenFifo touchNode(dir.file("named-pen")), penNode(dir.file("named-touch"));
    // Both nodes are chosen by path, so the swapped names can't stop them from being opened.
    auto touchInput = std::make_unique<PenInput>(
        PenInput::Kind::Touch, settings(dir.file("t.conf"), touchNode.path(), "Elan marker input"), seams());
    auto penInput = std::make_unique<PenInput>(
        PenInput::Kind::Pen, settings(dir.file("p.conf"), penNode.path(), "Elan touch input"), seams());
    touchInput->setWindow(&window);
    penInput->setWindow(&window);

    touchInput->feed(events(touchFrame({{0, 3, 40, 60}})));
    EXPECT_EQ(PenInput::fingers(), 1);
    touchInput->feed(events(lift({0})));
    // The pen device knows none of these axes. The frame is still processed, but with no contact
    // in it, so nothing is sent.
    penInput->feed(events(touchFrame({{0, 4, 10, 10}})));  // multitouch records mean nothing to a pen
    EXPECT_EQ(PenInput::fingers(), 0);
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release"}));
    EXPECT_TRUE(window.events[0].touch);

    window.events.clear();
    penInput->feed(events(penStroke({{5, 5, 100}})));
    ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release"}));
    EXPECT_FALSE(window.events[0].touch);
    // This pen isn't in the fixture's list, so it is sent away here.
    penInput->feed(events(penLeave()));
}

TEST_F(PenInputTest, TouchRegistrationFollowsTheLastLivingInstance)
{
    PenFifo first(dir.file("first")), second(dir.file("second"));
    auto older = touch(dir.file("t.conf"), first.path());
    // There is no window, but contacts are tracked as the records come in, before a frame is
    // judged, so the finger is counted.
    older->feed(events(touchFrame({{0, 1, 1, 1}})));
    EXPECT_EQ(PenInput::fingers(), 1);
    auto newer = touch(dir.file("t.conf"), second.path());
    // The newer instance has replaced the older one, whose finger is no longer counted although it
    // never lifted.
    EXPECT_EQ(PenInput::fingers(), 0);
    // Destroying the older instance must leave the newer one's registration alone, as the count of
    // two below confirms.
    older.reset();
    newer->feed(events(touchFrame({{0, 1, 1, 1}, {1, 2, 2, 2}})));
    EXPECT_EQ(PenInput::fingers(), 2);
    newer.reset();
    // The registered instance clears itself when it goes, so the static call doesn't reach a
    // destroyed object.
    EXPECT_EQ(PenInput::fingers(), 0);
}

TEST_F(PenInputTest, FifoRecordsReachTheWindowEvenInPiecesAndTheFifoNeverHangsUp)
{
    // A bare FIFO, with no helper holding it open.
    const std::string node = dir.file("bare-node");
    ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    // Opening for reading without blocking succeeds even though the FIFO has no writer yet.
    const auto input = pen(dir.file("pen.conf"), node);
    ASSERT_TRUE(input->available());
    input->setWindow(&window);

    // Opening a FIFO for writing without blocking fails when nobody reads it, so the input has to
    // exist first.
    const int writer = ::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto records = events(concat({penDown({400, 600, 300}), penUp(), penLeave()}));
    const auto *bytes = reinterpret_cast<const char *>(records.data());
    const size_t size = records.size() * sizeof(input_event);
    // The first read ends inside the first record, or inside the third.
    for (const size_t split : {size_t(7), sizeof(input_event) * 2 + 7}) {
        SCOPED_TRACE(split);
        window.events.clear();
        ASSERT_EQ(::write(writer, bytes, split), ssize_t(split));
        // Lets the input read the first part by itself, so that the 7 odd bytes really have to
        // wait in the assembler for the rest.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(::write(writer, bytes + split, size - split), ssize_t(size - split));
        ASSERT_TRUE(waitFor([&] { return window.events.size() >= 2; }));
        // Exactly one press and one release: a shifted stream would lose records or garble them.
        ASSERT_EQ(kinds(window.events), (std::vector<std::string>{"press", "release"}));
        EXPECT_EQ(window.events[0].position, QPointF(400, 600));
    }
    ::close(writer);

    // Every outside writer has gone, yet the node reports no hang-up, which
    // would otherwise wake the input's notifier for ever.
    const int reader = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // On Linux a reader sees a hang-up only after a writer has come and gone since it opened the
    // FIFO. This writer is opened and closed to bring that about for the reader above.
    const int other = ::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ::close(other);
    pollfd watch{reader, POLLIN, 0};
    // A timeout of 0 makes this a look at the present state, without waiting.
    ASSERT_GE(::poll(&watch, 1, 0), 0);
    // The writer that the input itself holds open is what keeps the hang-up away. poll() would
    // report it without being asked.
    EXPECT_EQ(watch.revents & POLLHUP, 0);
    ::close(reader);
    ::unlink(node.c_str());
}

// Records a page's mouse handlers together with the current pen sample.
class Probe : public QObject {
    Q_OBJECT
public:
    // Holds what the page passed in beside what PenInput's statics said at the same moment.
    // Buttons are plain numbers, as the page hands them over.
    struct Seen {
        QString kind;
        QPointF position;
        int button;
        int buttons;
        double pressure, tiltX;
        bool touch;
    };
    std::vector<Seen> seen;
    // Called from the page's handlers while the mouse event is still being delivered, so the
    // statics read here belong to that very event.
    Q_INVOKABLE void record(const QString &kind, double x, double y, int button, int buttons)
    {
        seen.push_back({kind, {x, y}, button, buttons, PenInput::pressure, PenInput::tiltX, PenInput::isTouchEvent});
    }
};

TEST_F(PenInputTest, PenStrokeWrittenToTheFifoReachesAPage)
{
    queries = EventDeviceReader::Queries({{}, [](int, unsigned axis) -> std::optional<input_absinfo> {
        switch (axis) {
        case ABS_X: return input_absinfo{0, 0, kMaxX, 0, 0, 0};
        case ABS_Y: return input_absinfo{0, 0, kMaxY, 0, 0, 0};
        case ABS_PRESSURE: return input_absinfo{0, 0, 4000, 0, 0, 0};
        case ABS_TILT_X: return input_absinfo{0, -50, 50, 0, 0, 0};
        }
        return std::nullopt;
    }});
    PenFifo &fifo = newFifo();
    // Declared before the view, as is the probe, so both outlive the page that refers to them.
    const auto input = pen(dir.file("pen.conf"), fifo.path());
    ASSERT_TRUE(input->available());

    Probe probe;
    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("pen"), input.get());
    view.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
    view.setSource(QUrl::fromLocalFile(QString::fromStdString(sourcePath("shell/core/input/testdata/pen_probe.qml"))));
    // The page has to be loaded before anything is written, or its handlers couldn't see the first
    // press.
    ASSERT_EQ(view.status(), QQuickView::Ready);
    // The size has to match the raw ranges for the positions to come out as whole numbers.
    view.resize(kWidth, kHeight);
    view.show();
    input->setWindow(&view);

    // Takes the full way through the node: the notifier, the assembler and the frames, instead of
    // calling feed(). The hover frame in front adds no event.
    fifo.write(concat({penHover(10, 10), penStroke({{100, 200, 1000, 25, -10}, {150, 260, 3000, 50, 0}}),
                       penStroke({{700, 900, 2000}, {710, 910, 4000}}, true)}));
    ASSERT_TRUE(waitFor([&] { return probe.seen.size() >= 6; })) << probe.seen.size();
    // waitFor() stops at six or more, so the exact count is checked separately.
    ASSERT_EQ(probe.seen.size(), 6u);

    // Pressure is divided by 4000 and tilt by 50, so 1000 and 25 give 0.25 and 0.5. On release the
    // pressure is 0, while the tilt keeps its last value: 1.0 after the first stroke and 0 after
    // the eraser stroke, whose samples set none.
    const struct {
        const char *kind;
        QPointF position;
        int button, buttons;
        double pressure, tiltX;
    } expected[] = {
        {"press", {100, 200}, Qt::LeftButton, Qt::LeftButton, 0.25, 0.5},
        {"move", {150, 260}, Qt::NoButton, Qt::LeftButton, 0.75, 1.0},
        {"release", {150, 260}, Qt::LeftButton, Qt::NoButton, 0.0, 1.0},
        {"press", {700, 900}, Qt::RightButton, Qt::RightButton, 0.5, 0.0},
        {"move", {710, 910}, Qt::NoButton, Qt::RightButton, 1.0, 0.0},
        {"release", {710, 910}, Qt::RightButton, Qt::NoButton, 0.0, 0.0},
    };
    for (size_t i = 0; i < 6; ++i) {
        const auto &s = probe.seen[i];
        EXPECT_EQ(s.kind.toStdString(), expected[i].kind) << i;
        EXPECT_EQ(s.position, expected[i].position) << i;
        EXPECT_EQ(s.button, expected[i].button) << i;
        EXPECT_EQ(s.buttons, expected[i].buttons) << i;
        EXPECT_DOUBLE_EQ(s.pressure, expected[i].pressure) << i;
        EXPECT_DOUBLE_EQ(s.tiltX, expected[i].tiltX) << i;
        EXPECT_FALSE(s.touch) << i;
    }
    // The last press came from the eraser end, which counts as the pen too.
    EXPECT_TRUE(PenInput::lastPressWasPen());
    input->setWindow(nullptr);
}

}  // namespace

#include "pen_input_test.moc"
