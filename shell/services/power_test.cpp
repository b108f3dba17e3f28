// The power service as the shell and its pages see it, over fixture trees:
// its start, the light and sleep-minute properties, the power button fed
// through a FIFO, the idle and status timers and the battery-empty signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "shell/services/power.h"
#include "shell/services/testing/power_fixture.h"
#include "testing/captured_stderr.h"
#include "testing/pen_fifo.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// What the fixture's fixed time puts at the start of a log line, the two blanks behind it
// included.
const std::string stamp = "2026-03-04 05:06:07  ";

// Splits the log at its newlines. Text behind the last newline is left out, so a line counts only
// once it is complete.
std::vector<std::string> logLines(const PowerFixture &fixture)
{
    std::vector<std::string> lines;
    const std::string text = readFile(fixture.powerLog());
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The messages of power.log, without date, battery and charging columns.
std::vector<std::string> logMessages(const PowerFixture &fixture)
{
    std::vector<std::string> messages;
    for (const std::string &line : logLines(fixture)) {
        // The search starts behind the date. After the percent sign come nine characters of the
        // charging column and two blanks, so "57% charging  Vellora started" yields "Vellora
        // started". A line without a percent sign is kept whole and shows up in a failed
        // comparison.
        const std::size_t percent = line.find('%', stamp.size());
        messages.push_back(percent == std::string::npos ? line : line.substr(percent + 1 + 9 + 2));
    }
    return messages;
}

// Counts whole lines that are equal; a message that merely contains the text does not count.
int count(const std::vector<std::string> &lines, const std::string &line)
{
    return int(std::count(lines.begin(), lines.end(), line));
}

// Takes the path variables one by one and expects make to throw when one is unset, points outside
// the fixture or is empty where that does harm. This is what keeps the other tests off the
// machine's real power files.
TEST(PowerFixtureGuard, RefusesToBuildPowerWithAVariableUnsetOrOutside)
{
    for (const auto &entry : powerPaths) {
        const char *name = entry.first;
        SCOPED_TRACE(name);
        PowerFixture fixture;
        {
            ScopedEnv unset(name, nullptr);
            EXPECT_THROW(fixture.make(), std::logic_error);
        }
        {
            // A write to this path can put the machine to sleep, so it is just what the guard has
            // to refuse.
            ScopedEnv outside(name, "/sys/power/state");
            EXPECT_THROW(fixture.make(), std::logic_error);
        }
        if (!emptyIsHarmless(name)) {
            ScopedEnv empty(name, "");
            EXPECT_THROW(fixture.make(), std::logic_error);
        }
        // The absence of a log shows that the service had not started when make threw.
        EXPECT_FALSE(fileExists(fixture.powerLog()));
    }
}

TEST(PowerStart, LogsWhetherTheButtonIsThereAndThatItStarted)
{
    PowerFixture fixture;
    fixture.addSupply("max77818_battery", "Battery", "57", "Charging");
    // Capturing starts before make, because the start lines are written while the service is being
    // built.
    CapturedStderr err;
    const auto power = fixture.make();
    EXPECT_FALSE(power->powerKey());
    EXPECT_FALSE(power->lightAvailable());
    const std::vector<std::string> expected = {stamp + "57% charging  power button: not found",
                                               stamp + "57% charging  Vellora started"};
    EXPECT_EQ(logLines(fixture), expected);
    EXPECT_NE(err.text().find("[vesk] power button: not found\n[vesk] Vellora started\n"), std::string::npos);
    // Ten minutes is the value at the start, and at 60000 ms each they make the 600000 below.
    EXPECT_EQ(power->sleepMinutes(), 10);
    EXPECT_TRUE(power->idleTimerActive());
    EXPECT_EQ(power->idleIntervalMs(), 600000);
}

TEST(PowerStart, ADeviceOfTheEnvironmentIsTheButtonWithoutAQuery)
{
    PowerFixture fixture;
    // The FIFO lies where the fixture points VESK_POWER_DEVICE, and it has to exist before make,
    // which looks for the button.
    PenFifo button(fixture.file("power-button"));
    bool asked = false;
    const auto power = fixture.make([&](PowerPlatform &platform) {
        platform.hasCapability = [&](int, int type, int) { return asked = type == EV_KEY; };
    });
    EXPECT_TRUE(power->powerKey());
    EXPECT_FALSE(asked);
    EXPECT_EQ(logMessages(fixture), (std::vector<std::string>{"power button found", "Vellora started"}));
}

TEST(PowerStart, WithoutAConfiguredDeviceTheFirstWithThePowerKeyIsTheButton)
{
    PowerFixture fixture;
    writeFile(fixture.file("dev/event0"), "");
    writeFile(fixture.file("dev/event1"), "");
    writeFile(fixture.file("dev/event2"), "");
    // An empty variable leaves powerDevice empty, which is what starts the search through
    // inputDevices.
    ScopedEnv noDevice("VESK_POWER_DEVICE", "");
    std::vector<std::pair<int, int>> asked;  // (type, code)
    int keyAnswers = 0;
    const auto power = fixture.make([&](PowerPlatform &platform) {
        EXPECT_TRUE(platform.powerDevice.isEmpty());
        platform.inputDevices = {fixture.path("dev/missing"), fixture.path("dev/event0"), fixture.path("dev/event1"),
                                 fixture.path("dev/event2")};
        // The second openable device has the key and the lid: both searches stop there.
        platform.hasCapability = [&](int, int type, int code) {
            // The missing device cannot be opened and is not asked. For the key, event0 gets a no
            // and event1 a yes. The search for the lid starts over: event0 is the third question
            // and gets a no, event1 the fourth and gets a yes. event2 is not asked at all, which
            // gives the four pairs expected below.
            asked.emplace_back(type, code);
            return (type == EV_KEY && code == KEY_POWER && keyAnswers++ == 1) || (type == EV_SW && code == SW_LID && asked.size() == 4);
        };
    });
    EXPECT_TRUE(power->powerKey());
    const std::vector<std::pair<int, int>> expected = {{EV_KEY, KEY_POWER}, {EV_KEY, KEY_POWER},
                                                       {EV_SW, SW_LID}, {EV_SW, SW_LID}};
    EXPECT_EQ(asked, expected);
}

TEST(PowerLight, WritesAndReadsTheBacklight)
{
    PowerFixture fixture;
    // An entry with a maximum of 0 is no usable backlight and has to be passed over for the panel.
    fixture.addBacklight("empty", "0");
    fixture.addBacklight("panel", "2047", "1");
    const auto power = fixture.make();
    ASSERT_TRUE(power->lightAvailable());
    // The raw value of 1 is far under 5 % of 2047 but still reads as level 1, since the panel is
    // lit.
    EXPECT_EQ(power->light(), 1);
    QSignalSpy changed(power.get(), &Power::lightChanged);
    const struct {
        int level;
        const char *raw;
        int reads;
    } cases[] = {{1, "102", 1}, {100, "2047", 100}, {150, "2047", 100}, {0, "0", 0}, {-5, "0", 0}};
    for (const auto &c : cases) {
        power->setLight(c.level);
        EXPECT_EQ(readFile(fixture.file("backlight/panel/brightness")), c.raw) << c.level;
        EXPECT_EQ(power->light(), c.reads) << c.level;
    }
    // Each of the five calls signals, even 150 after 100 and -5 after 0, which write the same raw
    // value again.
    EXPECT_EQ(changed.count(), 5);
    // light() reads the file at each call, so a change from outside shows at once, and text that
    // is no number reads as 0.
    writeFile(fixture.file("backlight/panel/brightness"), "dim\n");
    EXPECT_EQ(power->light(), 0);
}

TEST(PowerLight, WithoutABacklightWritesAreIgnored)
{
    PowerFixture fixture;
    // An empty class folder is no folder, not the working directory.
    writeFile(fixture.file("panel/max_brightness"), "2047\n");
    // The backlight is looked for inside make, so the working directory has to hold the decoy
    // during that call only.
    ASSERT_EQ(chdir(fixture.dir().path().c_str()), 0);
    ScopedEnv empty("VESK_BACKLIGHT_DIR", "");
    const auto power = fixture.make();
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_FALSE(power->lightAvailable());
    QSignalSpy changed(power.get(), &Power::lightChanged);
    power->setLight(50);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(power->light(), 0);
    EXPECT_FALSE(fileExists(fixture.file("panel/brightness")));
}

TEST(PowerSleepMinutes, NegativeBecomesZeroAndStopsTheIdleTimer)
{
    PowerFixture fixture;
    // A minute of 1000 ms makes the interval easy to read: four minutes are 4000.
    const auto power = fixture.make([](PowerPlatform &platform) { platform.minuteMs = 1000; });
    QSignalSpy changed(power.get(), &Power::sleepMinutesChanged);
    power->setSleepMinutes(-3);
    EXPECT_EQ(power->sleepMinutes(), 0);
    EXPECT_FALSE(power->idleTimerActive());
    EXPECT_EQ(changed.count(), 1);
    // The stored value is already 0 after the -3, so setting 0 changes nothing and sends no second
    // signal.
    power->setSleepMinutes(0);
    EXPECT_EQ(changed.count(), 1);
    power->setSleepMinutes(4);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(power->idleTimerActive());
    EXPECT_EQ(power->idleIntervalMs(), 4000);
    // More minutes than a timer can count run for the longest it can.
    power->setSleepMinutes(std::numeric_limits<int>::max());
    EXPECT_TRUE(power->idleTimerActive());
    // At 1000 ms a minute the product is about 2.1 * 10^12 ms, far beyond an int, so the interval
    // is held at the largest int.
    EXPECT_EQ(power->idleIntervalMs(), std::numeric_limits<int>::max());
}

// Bytes waiting in the FIFO at path.
int pendingBytes(const std::string &path)
{
    // Opens a second reading end only to ask for the count; FIONREAD takes no bytes away from the
    // service. If the open or the query fails, the result stays -1, so a wait for 0 does not
    // succeed by mistake.
    const UniqueFd peek(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int bytes = -1;
    ::ioctl(peek.get(), FIONREAD, &bytes);
    return bytes;
}

// Gives each test a service that listens to a FIFO as its button, with a clock the test moves by
// hand.
class PowerButton : public ::testing::Test {
protected:
    // The FIFO comes first because the service looks for its button while it is built. One of the
    // tests also calls this directly to start over.
    void SetUp() override
    {
        button = std::make_unique<PenFifo>(fixture.file("power-button"));
        power = fixture.make();
        ASSERT_TRUE(power->powerKey());
    }

    // Writes one KEY_POWER record and lets the service read it.
    void key(int value)
    {
        button->write({{EV_KEY, KEY_POWER, value}, {EV_SYN, SYN_REPORT, 0}});
        // Waiting until the FIFO is empty keeps records and clock in step: the clock must not move
        // on before the service has read the record.
        ASSERT_TRUE(waitUntil([&] { return pendingBytes(button->path()) == 0; }, 5000));
    }

    // Members are destroyed in reverse order: first the service, then the FIFO it reads, and last
    // the fixture whose folder and clock they use.
    PowerFixture fixture;
    std::unique_ptr<PenFifo> button;
    std::unique_ptr<Power> power;
};

// A press counts when it is held for less than 800 ms and released more than 2500 ms after the
// start. The release decides, not the press: 2200 + 300 is exactly 2500 and is ignored, while 2201
// + 300 is 2501 and counts, although the key went down before the limit.
TEST_F(PowerButton, OnlyShortPressesAfterTheWakeUpPressCount)
{
    const struct {
        const char *what;
        qint64 afterStartMs;
        qint64 heldMs;
        bool counts;
    } cases[] = {
        {"short press", 3000, 300, true},
        {"held 800 ms", 3000, 800, false},
        {"held 799 ms", 3000, 799, true},
        {"within 2.5 s of the start", 1000, 300, false},
        {"released at 2.5 s", 2200, 300, false},
        {"released just past 2.5 s", 2201, 300, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already called SetUp once. Each case drops that pair, removes the
        // FIFO's file and builds both again, so that the 2.5 s are counted from the present clock
        // time.
        button = nullptr;
        power = nullptr;
        ::unlink(fixture.file("power-button").c_str());
        SetUp();
        QSignalSpy pressed(power.get(), &Power::powerPressed);
        fixture.clock().advance(c.afterStartMs);
        key(1);
        fixture.clock().advance(c.heldMs);
        key(0);
        EXPECT_EQ(pressed.count(), c.counts ? 1 : 0);
        EXPECT_EQ(count(logMessages(fixture), "power button: sleep"), c.counts ? 1 : 0);
        ::unlink(fixture.powerLog().c_str());
    }
}

TEST_F(PowerButton, RepeatsAndReleasesWithoutAPressAreIgnored)
{
    QSignalSpy pressed(power.get(), &Power::powerPressed);
    // Moves well past the 2.5 s after the start, so that a press missing below cannot be put down
    // to that limit.
    fixture.clock().advance(5000);
    key(0);
    EXPECT_EQ(pressed.count(), 0);
    key(1);
    fixture.clock().advance(100);
    // A value of 2 is the kernel's automatic repeat of a held key. It must neither count as a
    // press nor end the one under way, which is released after 200 ms and counts once.
    key(2);
    key(2);
    fixture.clock().advance(100);
    key(0);
    EXPECT_EQ(pressed.count(), 1);
    // The press was used up by the first release, so a second release finds none.
    key(0);
    EXPECT_EQ(pressed.count(), 1);
    // Other keys and records split across writes.
    button->write({{EV_KEY, KEY_VOLUMEUP, 1}, {EV_KEY, KEY_VOLUMEUP, 0}});
    const std::vector<input_event> press = toInputEvents({{EV_KEY, KEY_POWER, 1}, {EV_KEY, KEY_POWER, 0}});
    // Where an input_event takes 24 bytes, 30 bytes are the whole press and the first six of the
    // release. The service has to keep those six until the rest arrives.
    button->writeBytes(press.data(), 30);
    // Without this wait both parts could be read in one go, and the split would not be tested.
    ASSERT_TRUE(waitUntil([&] { return pendingBytes(button->path()) == 0; }, 5000));
    button->writeBytes(reinterpret_cast<const char *>(press.data()) + 30, sizeof(input_event) * 2 - 30);
    ASSERT_TRUE(waitUntil([&] { return pressed.count() == 2; }, 5000));
}

TEST(PowerButtonGone, ADeviceAtEndOfFileIsDroppedOnce)
{
    PowerFixture fixture;
    // A bare FIFO without a writer, so the test alone decides when the end of file comes.
    ASSERT_EQ(::mkfifo(fixture.file("power-button").c_str(), 0600), 0);
    const auto power = fixture.make();
    ASSERT_TRUE(power->powerKey());
    {
        // A nonblocking open for writing succeeds only while someone has the FIFO open for
        // reading, so a valid descriptor shows that the service is listening. Closing it at the
        // end of the block takes away the last writer, and the reader sees the end of file.
        const UniqueFd writer(::open(fixture.file("power-button").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(writer.valid());
    }
    const std::string gone = "power button: the device stopped answering (end of file): no longer listening to it";
    ASSERT_TRUE(waitUntil([&] { return count(logMessages(fixture), gone) == 1; }, 5000));
    // A notifier left on would fire again at once, for ever.
    QElapsedTimer spin;
    spin.start();
    while (spin.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(count(logMessages(fixture), gone), 1);
    EXPECT_FALSE(power->powerKey());
}

// The timeout is called directly, so no time has to pass. A controller in the state "configured"
// counts as a link to a computer, and the tablet then stays awake instead of signalling idle.
TEST(PowerIdle, AComputerOnUsbKeepsTheTabletAwake)
{
    const struct {
        const char *what;
        const char *controllerState;
        bool idle;
    } cases[] = {{"linked", "configured\n", true}, {"not linked", "not attached\n", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PowerFixture fixture;
        writeFile(fixture.file("udc/ci_hdrc.0/state"), c.controllerState);
        const auto power = fixture.make();
        QSignalSpy idle(power.get(), &Power::idle);
        power->onIdleTimeout();
        EXPECT_EQ(idle.count(), c.idle ? 0 : 1);
        EXPECT_EQ(count(logMessages(fixture), "connected to a computer by USB: not going to sleep"), c.idle ? 1 : 0);
        EXPECT_TRUE(!c.idle || power->idleTimerActive());
        // The start counts as one activity. Staying awake for the computer adds a second one, and
        // the idle timer is running afterwards.
        EXPECT_EQ(power->activityCount(), c.idle ? 2 : 1);
    }
}

TEST(PowerIdle, TheIdleTimerRunsOutAfterTheLastActivity)
{
    PowerFixture fixture;
    // With minutes of 30 ms, the two set below run out after 60 ms of real time.
    const auto power = fixture.make([](PowerPlatform &platform) { platform.minuteMs = 30; });
    QSignalSpy idle(power.get(), &Power::idle);
    power->setSleepMinutes(2);
    EXPECT_TRUE(waitUntil([&] { return idle.count() == 1; }, 5000));
    // Activity after the timer has run out starts the countdown again, so a second idle signal
    // follows.
    power->noteActivity();
    EXPECT_TRUE(waitUntil([&] { return idle.count() == 2; }, 5000));
}

// The start and the two calls of noteActivity make 3. Changing the minutes from 10 to 0 counts as
// one more, hence 4 in the other cases, while setting the 10 already in force adds nothing. With
// the idle timer off, the time left is shown as -1.
TEST(PowerStatus, TheStatusLineCountsActivityAndShowsTheIdleTime)
{
    const struct {
        const char *what;
        int sleepMinutes;
        int waitMs;
        bool usb;
        const char *line;
    } cases[] = {
        // 8.5 of 10 minutes left: whole minutes are cut, not rounded.
        {"idle timer running", 10, 1500, false, "awake: 3 touches/pen in 15 min; sleep in 8 min; busiest: nothing"},
        {"never idle", 0, 0, false, "awake: 4 touches/pen in 15 min; sleep in -1 min; busiest: nothing"},
        {"on USB", 0, 0, true, "awake: 4 touches/pen in 15 min; sleep in -1 min; plugged into a computer; busiest: nothing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PowerFixture fixture;
        // A network link with a carrier is the other sign of a computer, besides the controller
        // state used in the idle test.
        if (c.usb)
            writeFile(fixture.file("net/usb0/carrier"), "1\n");
        const auto power = fixture.make([](PowerPlatform &platform) { platform.minuteMs = 1000; });
        power->setSleepMinutes(c.sleepMinutes);
        power->noteActivity();
        power->noteActivity();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < c.waitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        power->logStatus();
        EXPECT_EQ(logMessages(fixture).back(), c.line);
        // Writing the line sets the count back, so each line covers only the time since the one
        // before.
        EXPECT_EQ(power->activityCount(), 0);
    }
}

// Two start lines come first, so index 2 is the first status line. Its one activity is the start
// itself, and the next line counts none.
TEST(PowerStatus, TheStatusTimerWritesTheLine)
{
    PowerFixture fixture;
    const auto power = fixture.make([](PowerPlatform &platform) { platform.statusIntervalMs = 20; });
    EXPECT_TRUE(waitUntil([&] { return logMessages(fixture).size() >= 4; }, 5000));
    EXPECT_EQ(logMessages(fixture)[2].rfind("awake: 1 touches/pen in 15 min; sleep in ", 0), 0u);
    EXPECT_EQ(logMessages(fixture)[3].rfind("awake: 0 touches/pen in 15 min;", 0), 0u);
}

// A level from 0 to 3 is empty while the battery is not charging, and "Full" counts as charging.
// -1 is also the level of a missing battery and must not turn the tablet off. The status is logged
// twice to show that the signal and its line come once.
TEST(PowerStatus, AnEmptyBatteryIsReportedOnce)
{
    const struct {
        const char *capacity;
        const char *status;
        bool empty;
    } cases[] = {{"3", "Discharging", true}, {"0", "Discharging", true}, {"4", "Discharging", false},
                 {"3", "Charging", false},   {"3", "Full", false},       {"-1", "Discharging", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.capacity) + " " + c.status);
        PowerFixture fixture;
        fixture.addSupply("max77818_battery", "Battery", c.capacity, c.status);
        const auto power = fixture.make();
        QSignalSpy empty(power.get(), &Power::batteryEmpty);
        power->logStatus();
        power->logStatus();
        EXPECT_EQ(empty.count(), c.empty ? 1 : 0);
        EXPECT_EQ(count(logMessages(fixture), "battery empty: turning off"), c.empty ? 1 : 0);
    }
}

// Reminder times are seconds since 1970, compared with the fixture's fixed time. 60 seconds ahead
// is due and 61 is not; one that passed an hour ago still is. Zero and negative values mean that
// no reminder is set.
TEST(PowerAlarm, AReminderIsDueFromAMinuteBefore)
{
    PowerFixture fixture;
    const auto power = fixture.make();
    const qint64 now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toSecsSinceEpoch();
    const struct {
        qint64 wakeAt;
        bool due;
    } cases[] = {{0, false}, {-5, false}, {now + 60, true}, {now + 61, false}, {now - 3600, true}};
    for (const auto &c : cases) {
        power->setWakeAt(c.wakeAt);
        EXPECT_EQ(power->alarmDue(), c.due) << c.wakeAt - now;
    }
}

TEST(PowerSleep, SleepGoesThroughTheFixturesSleepCommandAndAlarmFile)
{
    PowerFixture fixture;
    // The script appends, so a second run within the same cycle would show as a second line.
    writeFile(fixture.file("sleep-cmd"), "#!/bin/sh\necho slept >> '" + fixture.file("slept") + "'\n");
    makeExecutable(fixture.file("sleep-cmd"));
    const auto power = fixture.make();
    QSignalSpy resumed(power.get(), &Power::resumed);
    power->sleepNow();
    // Without a button a wake that no source explains ends the cycle.
    EXPECT_EQ(readFile(fixture.file("slept")), "slept\n");
    EXPECT_EQ(resumed.count(), 1);
    const qint64 now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toSecsSinceEpoch();
    // No reminder was set, and the alarm is then 10800 seconds, or three hours, after the
    // fixture's time. That clock stands still, so the log speaks of 0 minutes.
    EXPECT_EQ(readFile(fixture.file("wakealarm")), std::to_string(now + 10800));
    EXPECT_EQ(readFile(fixture.file("alive")), "1");
    EXPECT_EQ(logMessages(fixture).back(), "awake after 0 min, 0 wake-ups that weren't a person");
}

// nmcli as a script in the fixture: logs its arguments, answers as told.
void writeNmcli(const PowerFixture &fixture, const std::string &answer, int status)
{
    // "$*" joins the arguments with blanks, so each call becomes one line of nmcli.log. The answer
    // passes through the shell's printf, which turns the backslash and n of the test table into a
    // newline.
    writeFile(fixture.file("nmcli"), "#!/bin/sh\necho \"$*\" >> '" + fixture.file("nmcli.log") + "'\nprintf '" + answer
                                         + "'\nexit " + std::to_string(status) + "\n");
    makeExecutable(fixture.file("nmcli"));
}

// "enable" lacks the last letter and does not count as on. The script answers alike whatever it is
// asked, so an exit status of 1 makes the switching fail too, and the radio counts as off despite
// the word "enabled".
TEST(PowerRadio, AsksAndSwitchesTheRadioThroughNmcli)
{
    const struct {
        const char *answer;
        int status;
        bool on;
        bool switched;
    } cases[] = {{"enabled\\n", 0, true, true},
                 {"disabled\\n", 0, false, true},
                 {"", 0, false, true},
                 {"enable", 0, false, true},
                 {"enabled\\n", 1, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        PowerFixture fixture;
        writeNmcli(fixture, c.answer, c.status);
        const auto power = fixture.make();
        EXPECT_EQ(power->wifiRadioOn(), c.on);
        EXPECT_EQ(power->setWifiRadio(false), c.switched);
        EXPECT_EQ(power->setWifiRadio(true), c.switched);
        // The log holds these three calls and no others, so building the service does not run
        // nmcli.
        EXPECT_EQ(readFile(fixture.file("nmcli.log")), "radio wifi\nradio wifi off\nradio wifi on\n");
    }
}

// No script is written here, so the command cannot be run; both calls report false instead of
// throwing.
TEST(PowerRadio, AMissingNmcliLeavesTheRadioAlone)
{
    PowerFixture fixture;
    const auto power = fixture.make();
    EXPECT_FALSE(power->wifiRadioOn());
    EXPECT_FALSE(power->setWifiRadio(false));
}

}  // namespace
