// The tablet's side of the sleep cycle over fixtures: the button and cover
// read from FIFOs, dead button devices, the sleep command, the heartbeat,
// backlight and wake-alarm files. The suspend itself runs only through the
// sleep command here; the shell runs reach the default inside the sandbox.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "shell/services/sleep_platform.h"
#include "shell/services/testing/power_fixture.h"
#include "testing/pen_fifo.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Non-blocking, so opening a FIFO does not wait for a writer and reading an empty one gives
// EAGAIN, which is what ends the drains.
int openReader(const std::string &path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::vector<InputRecord> repeated(const InputRecord &record, int times)
{
    return std::vector<InputRecord>(std::size_t(times), record);
}

const InputRecord press{EV_KEY, KEY_POWER, 1};
const InputRecord release{EV_KEY, KEY_POWER, 0};
// Matches neither a press nor a cover event, so the tests also use it as padding to fill blocks.
const InputRecord sync{EV_SYN, SYN_REPORT, 0};

class LiveSleep : public ::testing::Test {
protected:
    std::shared_ptr<SleepPlatform> live(const SleepDevices &devices)
    {
        platform = fixture.platform();
        return liveSleepPlatform(platform, devices);
    }

    PowerFixture fixture;
    PowerPlatform platform;
};

// A block holds 16 records. All four of "a press" fit in one, so the second wait finds nothing; 16
// syncs before a press fill the first block, so only the second wait sees it.
TEST_F(LiveSleep, AWaitLooksForAPressInOneBlockOfTheButton)
{
    const struct {
        const char *what;
        std::vector<InputRecord> records;
        std::vector<bool> waits;  // what successive waits find
    } cases[] = {
        {"a press", {press, sync, release, sync}, {true, false}},
        {"a release only", {release, sync}, {false}},
        {"another key", {{EV_KEY, KEY_VOLUMEUP, 1}, sync}, {false}},
        {"a press after a full block", [] { auto r = repeated(sync, 16); r.push_back(press); return r; }(), {false, true}},
        {"nothing", {}, {false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The distance from the start of the array is the case's index, which gives each case a
        // FIFO of its own.
        const std::string path = fixture.file("button-" + std::to_string(&c - cases));
        // Comes before the reader, which opens without O_CREAT and so needs the path to exist.
        PenFifo button(path);
        UniqueFd reader(openReader(path));
        const auto sleep = live({reader.get(), -1, {}});
        if (!c.records.empty())
            button.write(c.records);
        // The 5000 is a ceiling that a waiting press cuts short; where nothing is expected, 20
        // keeps the test quick.
        for (const bool expected : c.waits)
            EXPECT_EQ(sleep->waitForPress(expected ? 5000 : 20), expected);
        // Neither a timeout nor a block without a press may count as a dead device.
        EXPECT_TRUE(sleep->hasPowerKey());
    }
    // Input that was there ended the waits; only the empty one slept out on
    // the real clock, which the test's does not see.
    EXPECT_EQ(fixture.clock().slept(), 0);
}

TEST_F(LiveSleep, WithoutAButtonAWaitIsAPause)
{
    // Both descriptors default to -1, so the drains below return without reading.
    const auto sleep = live({});
    EXPECT_FALSE(sleep->hasPowerKey());
    EXPECT_FALSE(sleep->waitForPress(1000));
    EXPECT_FALSE(sleep->waitForPress(150));
    // 1000 and 150 add up on the test's clock, which shows that the pauses went through the
    // platform's clock and not through poll.
    EXPECT_EQ(fixture.clock().slept(), 1150);
    sleep->drainPowerKey();
    EXPECT_FALSE(sleep->drainCover());
}

// A button device that stops answering polls ready at once for ever: each
// wait must still last its time, and the device is left alone afterwards.
TEST_F(LiveSleep, ADeadButtonMakesEachWaitSleepOutItsTime)
{
    // Each case reaches the failure path differently: a hang-up and an error come without POLLIN,
    // an unheld number polls as invalid, and a directory polls readable but its read fails.
    const struct {
        const char *what;
        std::function<UniqueFd(const PowerFixture &)> open;
    } cases[] = {
        {"hung up",
         [](const PowerFixture &f) {
             const std::string path = f.file("hung-up");
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             // The reader has to be open first: opening the write end would otherwise block, and
             // it is a writer's coming and going that makes the FIFO poll as hung up.
             UniqueFd reader(openReader(path));
             ::close(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
             return reader;
         }},
        {"in error",
         [](const PowerFixture &) {
             // With the read end closed, the write end that is left polls as an error.
             int ends[2];
             EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
             ::close(ends[0]);
             return UniqueFd(ends[1]);
         }},
        {"not open", [](const PowerFixture &) { return UniqueFd(); }},
        {"unreadable",
         [](const PowerFixture &f) { return UniqueFd(::open(f.dir().path().c_str(), O_RDONLY | O_CLOEXEC)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the platform, so the descriptor is closed only after the platform is
        // gone.
        UniqueFd device = c.open(fixture);
        // A descriptor number nothing holds polls as invalid.
        const int fd = device.get() >= 0 ? device.get() : 1000;
        const auto sleep = live({fd, -1, {}});
        // Still true, because a number of 0 or more counts as a button until a wait fails on it.
        ASSERT_TRUE(sleep->hasPowerKey());
        // The fixture's clock runs on through all the cases, so each one measures from its own
        // start.
        const qint64 before = fixture.clock().slept();
        EXPECT_FALSE(sleep->waitForPress(1000));
        // The test's clock stands still during the real poll, so no time is subtracted and the
        // full 1000 is slept.
        EXPECT_EQ(fixture.clock().slept() - before, 1000);
        EXPECT_FALSE(sleep->hasPowerKey());
        EXPECT_FALSE(sleep->waitForPress(150));
        // The second wait takes the path without a button and adds its 150 to the 1000.
        EXPECT_EQ(fixture.clock().slept() - before, 1150);
        sleep->drainPowerKey();
    }
}

// With 40 syncs in front, the opening is record 41: blocks of 16, 16 and 9 put it in the third, so
// a drain that stopped early would miss it. The other switch has the same value 0 and differs only
// in its code.
TEST_F(LiveSleep, DrainsReadEverythingAndSeeTheCoverOpen)
{
    const struct {
        const char *what;
        std::vector<InputRecord> records;
        bool opened;
    } cases[] = {
        {"opened", {{EV_SW, SW_LID, 0}, sync}, true},
        {"closed", {{EV_SW, SW_LID, 1}, sync}, false},
        {"opened after two blocks", [] { auto r = repeated(sync, 40); r.push_back({EV_SW, SW_LID, 0}); return r; }(), true},
        {"another switch", {{EV_SW, SW_TABLET_MODE, 0}, sync}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string coverPath = fixture.file("cover-" + std::to_string(&c - cases));
        const std::string buttonPath = fixture.file("button-" + std::to_string(&c - cases));
        PenFifo cover(coverPath);
        PenFifo button(buttonPath);
        UniqueFd coverReader(openReader(coverPath));
        UniqueFd buttonReader(openReader(buttonPath));
        const auto sleep = live({buttonReader.get(), coverReader.get(), {}});
        cover.write(c.records);
        EXPECT_EQ(sleep->drainCover(), c.opened);
        // An opening is reported once, since the first drain has used up the input.
        EXPECT_FALSE(sleep->drainCover());

        // What the button has left is gone after its drain.
        button.write(repeated(press, 40));
        // 40 presses take three reads, of 16, 16 and 8 records.
        sleep->drainPowerKey();
        char byte;
        EXPECT_EQ(::read(buttonReader.get(), &byte, 1), -1);
        // EAGAIN means empty with a writer still there; a FIFO without a writer would have
        // returned 0 instead of -1.
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_TRUE(sleep->hasPowerKey());
    }
}

// The file "ran" appears only after the 0.1 s sleep, so finding it shows that the call waited for
// the command. Exit status 3, death by a signal and a missing program all have to come back as
// EAGAIN.
TEST_F(LiveSleep, TheSleepCommandRunsThroughTheShellToItsEnd)
{
    const struct {
        const char *what;
        std::string command;
        int code;
    } cases[] = {
        {"succeeds", "sleep 0.1; echo slept > " + fixture.file("ran"), 0},
        {"fails", "echo refused > " + fixture.file("ran") + "; exit 3", EAGAIN},
        {"killed", "echo killed > " + fixture.file("ran") + "; kill -9 $$", EAGAIN},
        {"missing", "echo missing > " + fixture.file("ran") + "; " + fixture.file("missing-program") + " 2>/dev/null", EAGAIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The command is set before the platform is made, because the live platform keeps its own
        // copy of the settings.
        const auto sleep = liveSleepPlatform([&] {
            platform = fixture.platform();
            platform.sleepCommand = QString::fromStdString(c.command);
            return platform;
        }(), {});
        EXPECT_EQ(sleep->suspendToRam(), c.code);
        // Removed after the check, so no case can pass on the file of the one before.
        EXPECT_TRUE(fileExists(fixture.file("ran")));
        ::unlink(fixture.file("ran").c_str());
    }
}

TEST_F(LiveSleep, HeartbeatBacklightAndAlarmAreTheFixturesFiles)
{
    // The blanks around 1365 show that reading trims the text.
    fixture.addBacklight("panel", "2047", " 1365 ");
    writeFile(fixture.file("alive"), "stale heartbeat");
    const auto sleep = live({-1, -1, fixture.path("backlight/panel")});
    sleep->touchAliveFile();
    EXPECT_EQ(readFile(fixture.file("alive")), "1");

    ASSERT_TRUE(sleep->hasBacklight());
    EXPECT_EQ(sleep->readBrightness(), "1365");
    sleep->writeBrightness("0");
    EXPECT_EQ(readFile(fixture.file("backlight/panel/brightness")), "0");

    // Longer than the "0" written next: a write that did not truncate would leave "0772600000".
    writeFile(fixture.file("wakealarm"), "1772600000");
    sleep->writeWakeAlarm("0");
    EXPECT_EQ(readFile(fixture.file("wakealarm")), "0");
    sleep->writeWakeAlarm("1772611567");
    EXPECT_EQ(readFile(fixture.file("wakealarm")), "1772611567");

    const auto dark = live({});
    EXPECT_FALSE(dark->hasBacklight());
    EXPECT_EQ(dark->readBrightness(), QString());
    // Must do nothing: the panel's file keeps the 0 written earlier.
    dark->writeBrightness("7");
    EXPECT_EQ(readFile(fixture.file("backlight/panel/brightness")), "0");
}

}  // namespace
