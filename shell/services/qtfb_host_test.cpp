// The app-screen server against the fake app, inside the sandbox, so the
// fixed socket, shared screens and app log are private to this test. The
// start deadline and the kill timer are shortened except in one real run.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appscreen/qtfb_protocol.h"
#include "shell/services/qtfb_host.h"
#include "testing/captured_stderr.h"
#include "testing/qt_test_support.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Drives a real QtfbHost with a fake app whose arguments are the steps it carries out, then
// compares the signals, the app log, stderr and the files in /dev/shm with what is expected. A
// test starts a run, lets the event loop turn until the awaited signal has come, asks the host to
// stop where the script waits for that, and waits for the end before it looks at what is left. The
// socket, the log and /dev/shm are shared by the tests, so one host must be gone before the next
// is made. The sandbox check initialises a namespace-scope constant so that it runs before the
// first test touches those paths.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

constexpr const char *appLog = "/tmp/vesk-app.log";

// The scripts below are tuned to these two values. A sleep of 600 ms must end before the 1500 ms
// deadline, one of 2500 ms must outlast it, and the least durations in the timer test are built
// from 1500 and 700. Changing a value here means checking those scripts too.
QtfbHost::Seams quickTimers()
{
    QtfbHost::Seams seams;
    seams.startDeadlineMs = 1500;
    seams.killDelayMs = 700;
    return seams;
}

QStringList toArgs(const std::vector<std::string> &steps)
{
    QStringList args;
    for (const auto &step : steps)
        args << QString::fromStdString(step);
    return args;
}

// The path comes from the environment the test is run with; if the variable is unset, the result
// is a null string and no fake app can be started.
QString fakeApp() { return QString::fromLocal8Bit(std::getenv("FAKE_QTFB_APP")); }

// Returns full paths, so a result can be compared directly with qtfb::screenPath(). The
// directory's order is unspecified, which does not matter while a test expects one screen at most.
std::vector<std::string> screensLeft()
{
    std::vector<std::string> names;
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().rfind("qtfb_", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// Everything the host tells the interface, in order.
struct Recorder {
    // The lambdas hold this and have no context object, so they stay connected as long as the host
    // lives. The recorder must therefore not be moved, and must be alive whenever the host emits.
    explicit Recorder(QtfbHost &host)
    {
        QObject::connect(&host, &QtfbHost::runningChanged, [this] { events.push_back("running"); });
        QObject::connect(&host, &QtfbHost::finished, [this] { events.push_back("finished"); });
        QObject::connect(&host, &QtfbHost::failed, [this](const QString &message) {
            // A failure goes into both lists: failures keeps its text, events its place among the
            // running and finished signals.
            failures.push_back(message.toStdString());
            events.push_back("failed");
        });
        // Updates, modes and full refreshes stay out of events, so a test can compare the order of
        // a run's start, failure and end without counting the app's drawing.
        QObject::connect(&host, &QtfbHost::updated, [this](QRect rect) { updates.push_back(rect); });
        QObject::connect(&host, &QtfbHost::refreshModeRequested, [this](int mode) { modes.push_back(mode); });
        QObject::connect(&host, &QtfbHost::fullRefreshRequested, [this] { ++fullRefreshes; });
    }
    int count(const std::string &event) const { return int(std::count(events.begin(), events.end(), event)); }
    bool ended() const { return count("finished") > 0; }

    std::vector<std::string> events;
    std::vector<std::string> failures;
    std::vector<QRect> updates;
    std::vector<int> modes;
    int fullRefreshes = 0;
};

bool start(QtfbHost &host, const std::vector<std::string> &steps)
{
    return host.start(fakeApp(), QString::fromStdString(std::filesystem::current_path().string()),
                      QStringLiteral("Fake"), toArgs(steps));
}

// Start, then the accepted Init.
bool waitForScreen(const Recorder &recorder) { return waitUntil([&] { return recorder.count("running") >= 2; }); }
// The count begins when the recorder is made, so a second run on the same host needs a new
// recorder. The limit of 30 s leaves room for scripts that sit out a deadline and then the kill
// delay.
bool waitForEnd(const Recorder &recorder) { return waitUntil([&] { return recorder.ended(); }, 30000); }

// A connection of the test's own to the app-screen socket.
class RawClient {
public:
    // The socket must not block: the host answers on this same thread, and a blocking recv would
    // keep its event loop from ever running. SOCK_SEQPACKET keeps each send a message of its own.
    RawClient() : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, qtfb::socketPath);
        // The kernel completes the connect as soon as the listening socket has queued it. Success
        // shows that the socket is open, not that the host has accepted the connection yet.
        connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }
    // An ASSERT leaves just this method, so after a failed send the calling test still runs on,
    // marked as failed.
    void send(const qtfb::ClientBytes &bytes) { ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), 0), 24); }
    // Runs the event loop until the host has closed this connection.
    bool closedByHost()
    {
        // While the connection is open and silent, recv gives -1 and the wait goes on; 0 is the
        // end of the stream, which comes once the host has closed its side.
        return waitUntil([this] {
            unsigned char buffer[64];
            return ::recv(fd_.get(), buffer, sizeof buffer, 0) == 0;
        }, 10000);
    }

private:
    UniqueFd fd_;
    bool connected_ = false;
};

TEST(QtfbHost, ShowsTheAppsScreenAndPassesItsRequestsOn)
{
    CapturedStderr err;
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    ScopedEnv home("HOME", "");
    // The full-refresh comes last on purpose. Messages on one connection keep their order, so once
    // it is counted the host has dealt with the updates, the short message and the mode before it,
    // and the lists can be compared without further waiting.
    ASSERT_TRUE(start(host, {"init:6", "draw", "update:1,2,3,4", "update:2147483000,0,100000,5", "update:7,7,0,9",
                             "send-short", "mode:7", "full-refresh", "wait-terminate"}));
    EXPECT_TRUE(host.running());
    EXPECT_EQ(host.appName(), QStringLiteral("Fake"));
    ASSERT_TRUE(waitUntil([&] { return recorder.fullRefreshes == 1; })) << readFile(appLog);

    EXPECT_GE(host.key(), qtfb::lowestKey);
    EXPECT_LT(host.key(), qtfb::lowestKey + qtfb::keySpan);
    const std::string log = readFile(appLog);
    EXPECT_NE(log.find("fake-app: key " + std::to_string(host.key()) + " "), std::string::npos) << log;
    EXPECT_NE(log.find(" home /home/root\n"), std::string::npos) << log;
    // 954 * 1696 pixels of 2 bytes each make 3235968.
    EXPECT_NE(log.find("fake-app: reply key " + std::to_string(host.key()) + " size 3235968\n"), std::string::npos);

    // The first null rectangle is the whole-screen update of the Init, and the update with width 0
    // is expected as a null one too. The third would end at 2147483000 + 100000 - 1, beyond
    // INT_MAX, so its right edge stops at 2147483647 and its width is 2147483647 - 2147483000 + 1
    // = 648.
    const std::vector<QRect> expected = {QRect(), QRect(1, 2, 3, 4),
                                         QRect(QPoint(2147483000, 0), QPoint(INT_MAX, 4)), QRect()};
    EXPECT_EQ(recorder.updates, expected);
    EXPECT_EQ(recorder.updates[2].width(), 648);
    EXPECT_EQ(recorder.modes, std::vector<int>{7});

    const QImage screen = host.image();
    ASSERT_EQ(screen.size(), QSize(954, 1696));
    EXPECT_EQ(screen.format(), QImage::Format_RGB16);
    // One probe near each corner, each with its own colour: a wrong line length, swapped channels
    // or a flipped picture would change at least one of them.
    EXPECT_EQ(screen.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(900, 10), qRgb(0, 255, 0));
    EXPECT_EQ(screen.pixel(10, 1600), qRgb(0, 0, 255));
    EXPECT_EQ(screen.pixel(900, 1600), qRgb(0, 0, 0));

    const std::string path = qtfb::screenPath(host.key());
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 954 * 1696 * 2);

    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_FALSE(host.running());
    EXPECT_TRUE(host.image().isNull());
    // The three running signals are the start, the accepted Init and the end.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"running", "running", "running", "finished"}));
    EXPECT_NE(readFile(appLog).find("fake-app: terminated\n"), std::string::npos);
    EXPECT_TRUE(screensLeft().empty());
    EXPECT_NE(err.text().find("[vesk] starting app " + fakeApp().toStdString() + "\n"), std::string::npos);
    EXPECT_NE(err.text().find("[vesk] app Fake ended (0)\n"), std::string::npos) << err.text();
}

TEST(QtfbHost, ASecondStartLeavesTheRunningAppAlone)
{
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    ASSERT_TRUE(start(host, {"init:6", "wait-terminate"}));
    ASSERT_TRUE(waitForScreen(recorder));
    const std::uint32_t key = host.key();
    // Refused without a trace: no further signal, and the key, name and picture stay those of the
    // first run. The next call uses another program and name, so a name overwritten before the
    // refusal would show.
    EXPECT_FALSE(start(host, {"exit:0"}));
    EXPECT_FALSE(host.start(QStringLiteral("/bin/true"), QStringLiteral("/"), QStringLiteral("Other")));
    EXPECT_EQ(recorder.count("running"), 2);
    EXPECT_EQ(host.key(), key);
    EXPECT_EQ(host.appName(), QStringLiteral("Fake"));
    EXPECT_FALSE(host.image().isNull());
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
    EXPECT_TRUE(recorder.failures.empty());
}

TEST(QtfbHost, OtherConnectionsAreClosedAtOnce)
{
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    ASSERT_TRUE(start(host, {"init:6", "inputs:/tmp/second-inputs:1", "wait-terminate"}));
    ASSERT_TRUE(waitForScreen(recorder));

    // A second connection while the app is connected.
    RawClient second;
    // The connection is queued here although the host is to turn it away; the host gets to close
    // it when closedByHost() runs the event loop.
    ASSERT_TRUE(second.connected());
    EXPECT_TRUE(second.closedByHost());
    // The app's own connection still works.
    host.sendInput(QtfbHost::PenPress, 10, 20, 100);
    ASSERT_TRUE(waitUntil([] { return fileExists("/tmp/second-inputs"); }));
    // The screen is 954 wide and 1696 high here and the sample arrives with its coordinates
    // unchanged, unlike in the scaling test below.
    EXPECT_EQ(readFile("/tmp/second-inputs"), "32 0 10 20 100\n");
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));

    // Any connection while no app runs; the socket stays open.
    ASSERT_TRUE(fileExists(qtfb::socketPath));
    RawClient idle;
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(idle.closedByHost());
}

TEST(QtfbHost, AWrongKeyClosesOnlyThatConnection)
{
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    // The 600 ms give the stranger time to connect and be turned away before the app itself does,
    // while still leaving the app well inside the 1500 ms deadline.
    ASSERT_TRUE(start(host, {"sleep:600", "init:6", "wait-terminate"}));
    RawClient stranger;
    ASSERT_TRUE(stranger.connected());
    // One more than the right key, with a format that would otherwise be accepted, so the key
    // alone is the reason for the refusal.
    stranger.send(qtfb::encodeInit(std::int32_t(host.key() + 1), 6));
    EXPECT_TRUE(stranger.closedByHost());
    // The screen's file is made for an accepted Init, so a wrong key must leave none behind. The
    // failed attempt is not reported as a failure of the app either.
    EXPECT_TRUE(screensLeft().empty());
    EXPECT_TRUE(recorder.failures.empty());

    ASSERT_TRUE(waitForScreen(recorder)) << readFile(appLog);
    EXPECT_EQ(screensLeft(), std::vector<std::string>{qtfb::screenPath(host.key())});
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
    EXPECT_TRUE(recorder.failures.empty());
}

TEST(QtfbHost, NothingCountsBeforeTheInit)
{
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    // The same kinds of request are sent before and after the Init on one connection. The early
    // ones must neither take effect nor cost the app its connection, or the Init could not follow.
    ASSERT_TRUE(start(host, {"connect", "update:0,0,5,5", "mode:3", "full-refresh", "terminate", "send-short",
                             "init:6", "send-short", "full-refresh", "wait-terminate"}));
    // If the early full-refresh counted, this wait would end too soon or the count would pass 1;
    // the one after the Init also shows that all the earlier messages have been read.
    ASSERT_TRUE(waitUntil([&] { return recorder.fullRefreshes == 1; })) << readFile(appLog);
    // Only the Init's own whole-screen update; the early Terminate did not
    // stop the app.
    EXPECT_EQ(recorder.updates, std::vector<QRect>{QRect()});
    EXPECT_TRUE(recorder.modes.empty());
    EXPECT_TRUE(host.running());
    EXPECT_EQ(readFile(appLog).find("terminated"), std::string::npos);
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
}

TEST(QtfbHost, RefusedScreensEndTheConnectionAndLeaveNoFile)
{
    // Formats 0, 7 and 255 are unknown. The format is the ninth byte of an Init, so a message cut
    // to 8 or 4 bytes has none and is logged as missing, even though the script names the valid
    // format 6.
    const struct {
        const char *step;
        const char *formatShown;
    } cases[] = {{"init:0", "0"}, {"init:7", "7"}, {"init:255", "255"}, {"init-bytes:8:6", "missing"},
                 {"init-bytes:4:6", "missing"}};
    for (const auto &c : cases) {
        // Made anew for each case, so the text holds this case's lines alone, and made before the
        // host, so it also outlives it.
        CapturedStderr err;
        QtfbHost host(quickTimers());
        Recorder recorder(host);
        ASSERT_TRUE(start(host, {c.step}));
        ASSERT_TRUE(waitForEnd(recorder)) << c.step;
        // Exactly one message: the end that follows the refusal must not add a second one.
        EXPECT_EQ(recorder.failures, std::vector<std::string>{"Fake needs a different screen size"}) << c.step;
        EXPECT_NE(err.text().find(std::string("[vesk] app asked for an unsupported screen (format ") + c.formatShown +
                                  ")\n"),
                  std::string::npos)
            << err.text();
        // The app was told to end and did.
        EXPECT_NE(readFile(appLog).find("fake-app: terminated\n"), std::string::npos) << c.step;
        EXPECT_NE(err.text().find("[vesk] app Fake ended (0)\n"), std::string::npos) << c.step;
        EXPECT_TRUE(screensLeft().empty()) << c.step;
    }

    // Nine bytes carry the format: a screen.
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    ASSERT_TRUE(start(host, {"init-bytes:9:4", "wait-terminate"}));
    ASSERT_TRUE(waitForScreen(recorder));
    EXPECT_EQ(host.image().format(), QImage::Format_RGB888);
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
}

TEST(QtfbHost, EachEndGetsItsMessage)
{
    const std::string unexpected = "Fake stopped unexpectedly. Open it again to carry on.";
    // Which message appears depends on three things. After a stop there is none, however the app
    // ends; an exit with 0 gives none either. Any other end is a failed start if no Init was
    // accepted, and an unexpected stop if one was, even when the connection was closed first. In
    // endLine the number is the exit code, or the signal's number when followed by crashed.
    const struct {
        const char *what;
        std::vector<std::string> steps;
        bool stopOnceShowing;
        std::vector<std::string> failures;
        const char *endLine;
    } cases[] = {
        {"exit 0 without connecting", {"exit:0"}, false, {}, "(0)"},
        {"exit 3 without connecting", {"exit:3"}, false, {"Fake couldn't start"}, "(3)"},
        {"crash while showing", {"init:6", "crash"}, false, {unexpected}, "(6, crashed)"},
        {"exit 2 while showing", {"init:6", "exit:2"}, false, {unexpected}, "(2)"},
        {"exit 0 while showing", {"init:6", "exit:0"}, false, {}, "(0)"},
        // A dropped connection is no request to stop.
        {"closes, then exits 3", {"init:6", "close", "exit:3"}, false, {unexpected}, "(3)"},
        {"crash after stop", {"init:6", "wait-terminate", "crash"}, true, {}, "(6, crashed)"},
        {"exit 5 after stop", {"init:6", "wait-terminate", "exit:5"}, true, {}, "(5)"},
    };
    for (const auto &c : cases) {
        CapturedStderr err;
        QtfbHost host(quickTimers());
        Recorder recorder(host);
        ASSERT_TRUE(start(host, c.steps)) << c.what;
        // These scripts wait for the Terminate message, and waiting for the screen first makes
        // sure the stop meets an app that is showing.
        if (c.stopOnceShowing) {
            ASSERT_TRUE(waitForScreen(recorder)) << c.what;
            host.stop();
        }
        ASSERT_TRUE(waitForEnd(recorder)) << c.what;
        EXPECT_EQ(recorder.failures, c.failures) << c.what;
        EXPECT_NE(err.text().find(std::string("[vesk] app Fake ended ") + c.endLine + "\n"), std::string::npos)
            << c.what << "\n"
            << err.text();
        // The end is announced with runningChanged, then finished, last.
        ASSERT_GE(recorder.events.size(), 2u);
        EXPECT_EQ(recorder.events[recorder.events.size() - 2], "running") << c.what;
        EXPECT_EQ(recorder.events.back(), "finished") << c.what;
        EXPECT_FALSE(host.running());
        EXPECT_TRUE(screensLeft().empty()) << c.what;
    }
}

TEST(QtfbHost, AProgramThatCannotStartEndsItsRun)
{
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    // The start is accepted even though the program does not exist; that it could not be run is
    // reported later, through the signals.
    ASSERT_TRUE(host.start(QStringLiteral("/nonexistent/app"), QStringLiteral("/"), QStringLiteral("Ghost")));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"running"});
    ASSERT_TRUE(waitForEnd(recorder));
    EXPECT_EQ(recorder.failures, std::vector<std::string>{"Ghost couldn't start"});
    // The message comes before the host reports that it no longer runs, so a listener still hears
    // the failure as part of this run.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"running", "failed", "running", "finished"}));
    EXPECT_FALSE(host.running());
    // The host takes the next app.
    Recorder next(host);
    ASSERT_TRUE(start(host, {"exit:0"}));
    // The first recorder already holds a finished from the failed run, so waiting on it would
    // return at once.
    ASSERT_TRUE(waitForEnd(next));
}

TEST(QtfbHost, InputReachesTheAppScaledAndOnlyAfterTheInitReply)
{
    ScopedEnv width("SWTFB_WIDTH", "954");
    ScopedEnv height("SWTFB_HEIGHT", "1696");
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    // No app runs yet, so this sample has nowhere to go. It must not be kept and handed to the app
    // started next.
    host.sendInput(QtfbHost::TouchPress, 1, 1);
    ASSERT_TRUE(start(host, {"connect", "sleep:400", "init:3", "inputs:/tmp/inputs:3", "wait-terminate"}));
    // Samples keep coming while the app is connected but has no screen yet.
    ASSERT_TRUE(waitUntil([&] {
        // Checking and sending happen without a turn of the event loop between them, so no sample
        // of this loop can be sent after the Init was accepted. The three samples below are then
        // the first the app may see.
        if (recorder.count("running") >= 2)
            return true;
        host.sendInput(QtfbHost::TouchUpdate, 5, 5, 1);
        return false;
    }));
    host.sendInput(QtfbHost::TouchPress, 477, 848, 5);
    host.sendInput(QtfbHost::PenUpdate, 953, 0);
    host.sendInput(QtfbHost::PenRelease, -477, 1696, 4095);
    ASSERT_TRUE(waitUntil([] { return readFile("/tmp/inputs").size() > 0 && readFile(appLog).find("inputs received") != std::string::npos; }))
        << readFile(appLog);
    // Across, values are multiplied by 1620/954, down by 2160/1696: 477 becomes 810, 848 becomes
    // 1080, and 953 becomes 1618.3, cut to 1618. Points outside the screen are scaled too, not
    // clamped, so -477 gives -810 and 1696 gives 2160. The last column is the pressure argument, 0
    // when left out.
    EXPECT_EQ(readFile("/tmp/inputs"), "16 0 810 1080 5\n34 0 1618 0 0\n33 0 -810 2160 4095\n");
    EXPECT_EQ(readFile(appLog).find("input before the reply"), std::string::npos) << readFile(appLog);
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
}

TEST(QtfbHost, TheStartDeadlineAndTheKillTimer)
{
    const struct {
        const char *what;
        std::vector<std::string> steps;
        std::vector<std::string> failures;
        const char *endLine;
        bool stopOnceShowing;
        // A lower bound, there to show that the host waited for its timers. An app that ignores
        // SIGTERM first uses up the deadline and then the kill delay, 1500 + 700 = 2200 ms.
        int atLeastMs;
    } cases[] = {
        // SIGTERM ends it; ended by a signal it counts as a non-zero end.
        {"never connects", {"sleep:20000"}, {"Fake didn't open its screen", "Fake couldn't start"}, "(15, crashed)",
         false, 1500},
        {"never connects, ignores SIGTERM", {"ignore-term", "sleep:20000"},
         {"Fake didn't open its screen", "Fake couldn't start"}, "(9, crashed)", false, 1500 + 700},
        // Connected when the deadline passes: left alone, ends by itself.
        {"connects without Init", {"connect", "sleep:2500"}, {}, "(0)", false, 2500},
        // Its connection gone, the app is killed.
        {"closes after Init", {"init:6", "close", "hold"}, {"Fake stopped unexpectedly. Open it again to carry on."},
         "(9, crashed)", false, 700},
        // Asked to stop, it is killed without a message.
        {"ignores Terminate", {"init:6", "ignore-term", "hold"}, {}, "(9, crashed)", true, 700},
    };
    for (const auto &c : cases) {
        CapturedStderr err;
        QtfbHost host(quickTimers());
        Recorder recorder(host);
        QElapsedTimer clock;
        // Started before the app, so the measured time includes the whole of the host's deadline.
        clock.start();
        ASSERT_TRUE(start(host, c.steps)) << c.what;
        if (c.stopOnceShowing) {
            ASSERT_TRUE(waitForScreen(recorder)) << c.what;
            host.stop();
        }
        ASSERT_TRUE(waitForEnd(recorder)) << c.what;
        EXPECT_GE(clock.elapsed(), c.atLeastMs) << c.what;
        EXPECT_EQ(recorder.failures, c.failures) << c.what;
        EXPECT_NE(err.text().find(std::string("[vesk] app Fake ended ") + c.endLine + "\n"), std::string::npos)
            << c.what << "\n"
            << err.text();
        EXPECT_TRUE(screensLeft().empty()) << c.what;
    }
}

TEST(QtfbHost, TheRealStartDeadlineIsFifteenSeconds)
{
    QtfbHost::Seams seams;
    // startDeadlineMs is left at its default, which is what this test measures.
    seams.killDelayMs = 3000;
    QtfbHost host(seams);
    Recorder recorder(host);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(start(host, {"sleep:60000"}));
    // The wait is longer than the upper bound checked below, so a late deadline shows up with its
    // measured time instead of as a bare timeout.
    ASSERT_TRUE(waitUntil([&] { return !recorder.failures.empty(); }, 30000));
    EXPECT_GE(clock.elapsed(), 15000);
    EXPECT_LT(clock.elapsed(), 20000);
    // The first message is enough here; the end of the app may add another.
    EXPECT_EQ(recorder.failures.front(), "Fake didn't open its screen");
    ASSERT_TRUE(waitForEnd(recorder));
}

TEST(QtfbHost, ATruncatedScreenCountsAsNoScreen)
{
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    // Reading the screen on every change, as the view and the display
    // client do, must not run past the shortened file.
    qint64 sum = 0;
    // The last pixel lies at the very end of the file, so it is the first to be lost when the file
    // is shortened. The null check covers updates that arrive after the cut.
    QObject::connect(&host, &QtfbHost::updated, [&] {
        const QImage screen = host.image();
        if (!screen.isNull())
            sum += qGray(screen.pixel(screen.width() - 1, screen.height() - 1));
    });
    ASSERT_TRUE(start(host, {"init:5", "draw", "update", "truncate:100", "update", "full-refresh", "wait-terminate"}));
    ASSERT_TRUE(waitUntil([&] { return recorder.fullRefreshes == 1; })) << readFile(appLog);
    // One for the Init and one for each update step: an update is passed on even when the screen
    // can no longer be read.
    EXPECT_EQ(recorder.updates.size(), 3u);
    EXPECT_TRUE(host.image().isNull());
    EXPECT_TRUE(host.running());
    host.stop();
    ASSERT_TRUE(waitForEnd(recorder));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_TRUE(screensLeft().empty());
}

TEST(QtfbHost, TheAppLogIsEmptiedAndALinkThereIsNotFollowed)
{
    // Old content that must be gone after the next start.
    writeFile(appLog, "an older run\n");
    {
        QtfbHost host(quickTimers());
        Recorder recorder(host);
        ASSERT_TRUE(start(host, {"exit:0"}));
        ASSERT_TRUE(waitForEnd(recorder));
    }
    const std::string log = readFile(appLog);
    EXPECT_EQ(log.find("an older run"), std::string::npos);
    // The app's first line stands at offset 0, so the log was emptied and not appended to.
    EXPECT_EQ(log.rfind("fake-app: key ", 0), 0u) << log;

    std::filesystem::remove(appLog);
    writeFile("/tmp/elsewhere", "");
    // The fake app writes to its log as soon as it starts, so a followed link would leave text in
    // the target. The run itself must go on without a failure.
    std::filesystem::create_symlink("/tmp/elsewhere", appLog);
    QtfbHost host(quickTimers());
    Recorder recorder(host);
    ASSERT_TRUE(start(host, {"exit:0"}));
    ASSERT_TRUE(waitForEnd(recorder));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(readFile("/tmp/elsewhere"), "");
    // Takes the link away so that later tests find no link at the log's name.
    std::filesystem::remove(appLog);
}

TEST(QtfbHost, DestructionKillsTheAppSilentlyAndRemovesEverything)
{
    // Lives outside the block because the recorder, declared after the host, is already destroyed
    // when the host's destructor runs.
    std::vector<std::string> events;
    {
        QtfbHost host(quickTimers());
        Recorder recorder(host);
        ASSERT_TRUE(start(host, {"init:6", "hold"}));
        ASSERT_TRUE(waitForScreen(recorder));
        EXPECT_EQ(QtfbHost::instance, &host);
        ASSERT_EQ(screensLeft().size(), 1u);
        QObject::connect(&host, &QtfbHost::finished, [&] { events.push_back("finished"); });
        QObject::connect(&host, &QtfbHost::failed, [&] { events.push_back("failed"); });
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(QtfbHost::instance, nullptr);
    EXPECT_FALSE(fileExists(qtfb::socketPath));
    EXPECT_TRUE(screensLeft().empty());
    const std::string log = readFile(appLog);
    const auto at = log.find(" pid ");
    ASSERT_NE(at, std::string::npos) << log;
    // The text " pid " has 5 characters, so at + 5 is the first digit, and atoi stops at the space
    // after the number.
    const pid_t pid = pid_t(std::atoi(log.c_str() + at + 5));
    // Signal 0 delivers nothing and just asks whether the process exists. A dead child not yet
    // waited for still counts as existing, so the destructor must have killed the app and
    // collected it as well.
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
