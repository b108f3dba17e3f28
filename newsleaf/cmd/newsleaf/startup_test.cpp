// The whole run in this process, against the fake host on a private socket:
// the screen format asked for, the fatal start-up failures and their status,
// the first messages, the orientation wait, the application's configuration,
// and the way out with its waits, closing messages and systemd-run.
#include "newsleaf/cmd/newsleaf/startup.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "newsleaf/qtfb/testkit/fake_host.h"
#include "testing/test_support.h"

namespace newsleaf {
namespace {

using namespace std::chrono_literals;
using qtfb::testing::FakeHost;
using vesk::testing::readFile;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;
using vesk::testing::writeFile;

// What the recording application was told and asked, in order.
struct Record {
    // Guards calls and config, which the run's thread writes while the test's thread reads them.
    std::mutex mutex;
    std::vector<std::string> calls;
    app::Config config;
    // Tells a configuration that was handed over from the default one, so a test can show that the
    // factory was not called.
    bool hasConfig = false;
    // Set in Start and read in WaitForTasks, both on the run's thread, so it goes without the
    // lock.
    vesk::base::Context context;

    void add(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Hands out a copy, so a test can search or compare it while the run is still adding calls.
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The answers the recording application gives. The defaults describe an uneventful way out:
// nothing saved, and saves and tasks finished in time.
struct Behaviour {
    bool libraryChanged = false;
    bool savesEnd = true;
    bool tasksEnd = true;
};

// Does no work of its own beyond one white picture at the start. Each call from the run becomes a
// line in Record, so a test can compare the whole sequence, order included, with a list of
// strings.
class RecordingApp : public app::App {
public:
    RecordingApp(app::Display &display, Record &record, Behaviour behaviour)
        : display_(display), record_(record), behaviour_(behaviour)
    {
    }
    void Start(const vesk::base::Context &context) override
    {
        // Kept so that WaitForTasks can later tell whether the run cancelled it.
        record_.context = context;
        // Four bytes a pixel, all 0xFF. The picture stays 954x1696 even when the panel is
        // 1620x2160, as the tests look for an update and a frame and not for its content.
        const std::vector<std::uint8_t> white(954 * 1696 * 4, 0xFF);
        display_.Present({white, 954, 1696});
        // Added after Present, so a test that has seen "start" knows the first picture has been
        // handed to the display.
        record_.add("start");
    }
    void Release(const vesk::base::Context &, int x0, int y0, int x1, int y1) override
    {
        record_.add(fmt::format("release {},{} {},{}", x0, y0, x1, y1));
    }
    void DeviceRotation(int rotation, bool atStart) override
    {
        record_.add(fmt::format("rotation {} {}", rotation, atStart));
    }
    bool LibraryChanged() override
    {
        // The question is recorded as well as answered, which lets a test pin its place between
        // the two waits.
        record_.add("library changed?");
        return behaviour_.libraryChanged;
    }
    void Closing(const std::string &message) override { record_.add("closing " + message); }
    bool WaitForSaves(std::chrono::milliseconds timeout) override
    {
        record_.add(fmt::format("wait for saves {}", timeout.count()));
        return behaviour_.savesEnd;
    }
    bool WaitForTasks(std::chrono::milliseconds timeout) override
    {
        // The state of the context at this moment goes into the line, so "cancelled" proves that
        // the cancel came before the wait.
        record_.add(fmt::format("wait for tasks {} {}", timeout.count(), record_.context.done() ? "cancelled" : "running"));
        return behaviour_.tasksEnd;
    }

private:
    // Both references outlive the application: the display is a local of the run, which resets the
    // application first, and the record belongs to ProgramRun.
    app::Display &display_;
    Record &record_;
    Behaviour behaviour_;
};

// One run of the program on a thread of its own, with everything it reaches
// inside the test's folder.
struct ProgramRun {
    // The host's paths come from dir, which works because dir is declared, and so constructed,
    // before host.
    explicit ProgramRun(FakeHost::Reply reply = FakeHost::Reply::AsTheShell, Behaviour behaviour = {})
        : host({dir.file("qtfb.sock"), dir.file("qtfb_"), dir.file("frames"), reply})
    {
        // These empty files are there for the sake of their folders, which the run and the host
        // expect to find. The program folder is left out, and the test that needs it makes it.
        vesk::testing::writeFile(dir.file("data/.keep"), "");
        vesk::testing::writeFile(dir.file("frames/.keep"), "");
        vesk::testing::writeFile(dir.file("library/.keep"), "");
        writeFile(dir.file("resolv.conf"), "nameserver 127.0.0.1\n");
        seams.paths = {dir.file("qtfb.sock"), dir.file("qtfb_")};
        // Nothing is put in this folder, so panel detection finds no device files and settles on
        // its default of 1620x2160.
        seams.deviceRoot = dir.file("device");
        seams.resolvConf = dir.file("resolv.conf");
        seams.programFolder = [this] { return dir.file("program"); };
        // Called on the run's thread. The configuration is copied under the lock, so that a test
        // can use its callbacks from its own thread while the run goes on.
        seams.newApp = [this, behaviour](app::Display &display, app::Config config) {
            {
                std::lock_guard lock(record.mutex);
                record.config = config;
                record.hasConfig = true;
            }
            return std::make_unique<RecordingApp>(display, record, behaviour);
        };
        // Shorter than the default 400 ms, as most runs here get no orientation report and sit out
        // the whole wait.
        seams.orientationWait = 100ms;
        // Recorded and not slept, so the 1500 and 2500 ms messages cost no time. The command
        // runner stays the real one, which is why the reload test changes PATH.
        seams.reload.pause = [this](std::chrono::milliseconds pause) { record.add(fmt::format("pause {}", pause.count())); };
        // A fixed clock gives the reload unit a name that can be compared in full.
        seams.reload.unixSeconds = [] { return std::int64_t(1700000000); };
        // Returns where the real one would end the process, so the run goes on to its normal end.
        // The host's view of the connection is noted at this moment, before the client is closed.
        seams.endNow = [this](int status) {
            record.add(fmt::format("end now {} {}", status, host.connected() ? "connected" : "closed"));
        };
    }
    ~ProgramRun()
    {
        // A failed ASSERT leaves a test with the run still going, and destroying a joinable
        // std::thread ends the whole process. Hanging up ends the event loop, so the join can
        // return before the members the run uses are destroyed.
        if (runner.joinable()) {
            host.hangUp();
            runner.join();
        }
    }

    void start(std::vector<std::string> flags, bool withData = true)
    {
        // The list takes the place of the command line, so the program's name comes first.
        flags.insert(flags.begin(), "newsleaf");
        if (withData) {
            flags.push_back("-data");
            flags.push_back(dir.file("data"));
        }
        // The flags are copied into the thread, but seams and status are reached through this
        // object. Changes to seams must therefore be made before start, and status is read after
        // the join.
        runner = std::thread([this, flags] { status = run(flags, seams); });
    }
    // May be called once for each run: joining a thread that is no longer joinable throws.
    int finish()
    {
        runner.join();
        return status;
    }
    // Waits until the application has started.
    bool started()
    {
        // 2000 looks with 5 ms between them give a slow machine about ten seconds before the test
        // fails.
        for (int i = 0; i < 2000; ++i) {
            const auto calls = record.all();
            if (std::find(calls.begin(), calls.end(), "start") != calls.end())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Reads the file in the -data folder, so a run started without that flag has to read its log
    // elsewhere.
    std::string log() { return readFile(dir.file("data/newsleaf.log")); }
    app::Config config()
    {
        std::lock_guard lock(record.mutex);
        return record.config;
    }

    // Declared ahead of the thread, so the variable is set before the run reads it and restored
    // after the run has ended. The same number is expected in the first message to the host.
    ScopedEnv key{"QTFB_KEY", "245210001"};
    // Whatever the test was started with, look-ups stay on this machine.
    ScopedEnv dns{"NEWS_DNS", "system"};
    // Must stay above host and seams: it is built before them and removed after them, and their
    // paths lie inside it.
    TempDir dir;
    FakeHost host;
    Seams seams;
    Record record;
    std::thread runner;
    // Not a status the run returns, so a run that did not finish cannot pass for one that did.
    int status = -1;
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(Startup, AsksForTheFormatOfThePanelAndShowsTheFirstScreen)
{
    // The format follows the size and not where the size came from: both 1620x2160 cases expect 3,
    // and only the bracketed source in the panel line differs.
    const struct {
        const char *what;
        std::vector<std::string> flags;
        std::uint8_t format;
        std::string panelLine;
    } cases[] = {
        {"the Move by flag", {"-screen", "954x1696"}, 6, "panel 954x1696 (-screen flag)"},
        {"the Paper Pro by default", {}, 3, "panel 1620x2160 (default)"},
        {"the Paper Pro by flag", {"-screen", "1620x2160"}, 3, "panel 1620x2160 (-screen flag)"},
    };
    for (const auto &c : cases) {
        ProgramRun program;
        program.start(c.flags);
        ASSERT_TRUE(program.started()) << c.what;
        // The application may have drawn before the host has read the message, so the test waits
        // for all three before it ends the run.
        ASSERT_TRUE(program.host.waitFor([](const auto &messages) { return messages.size() >= 3; })) << c.what;
        program.host.sendTerminate();
        EXPECT_EQ(program.finish(), 0) << c.what;

        const auto messages = program.host.messages();
        ASSERT_GE(messages.size(), 3u) << c.what;
        // The first message carries the key from QTFB_KEY and the format for the panel.
        const auto init = ::qtfb::encodeInit(245210001, c.format);
        EXPECT_EQ(messages[0].bytes, std::vector<unsigned char>(init.begin(), init.end())) << c.what;
        // The refresh mode is asked for once, before the first update of the whole screen.
        const auto mode = ::qtfb::encodeSetRefreshMode(3);
        EXPECT_EQ(messages[1].bytes, std::vector<unsigned char>(mode.begin(), mode.end())) << c.what;
        const auto full = ::qtfb::encodeFullScreenUpdate();
        EXPECT_EQ(messages[2].bytes, std::vector<unsigned char>(full.begin(), full.end())) << c.what;
        // An exact count shows that the way out sends no further message.
        EXPECT_EQ(messages.size(), 3u) << c.what;
        EXPECT_TRUE(vesk::testing::fileExists(program.dir.file("frames/frame-001.png"))) << c.what;

        const std::string log = program.log();
        EXPECT_TRUE(contains(log, " News Leaf starting, QTFB_KEY=\"245210001\"\n")) << log;
        EXPECT_TRUE(contains(log, " " + c.panelLine + "\n")) << log;
        EXPECT_TRUE(contains(log, " qtfb: server message type 3 (32 bytes)\n")) << log;
        EXPECT_TRUE(contains(log, " terminated by the host\n")) << log;
        EXPECT_TRUE(vesk::testing::fileExists(program.dir.file("data/icon.png")));
        // The whole life of a quiet run. No closing message or pause appears, because the library
        // has not changed.
        EXPECT_EQ(program.record.all(), (std::vector<std::string>{"start", "wait for saves 10000", "library changed?",
                                                                  "wait for tasks 5000 cancelled"}))
            << c.what;
    }
}

TEST(Startup, FatalFailuresEndWithStatusOneAndTheirLine)
{
    // Each case stops at a different point of the connection. 2000x2000 connects, but needs 2000 *
    // 2000 * 2 = 8000000 bytes where the host gives 6998400. The short file holds 1617984 bytes,
    // exactly half of the 954 * 1696 * 2 = 3235968 announced.
    const struct {
        const char *what;
        FakeHost::Reply reply;
        std::vector<std::string> flags;
        std::string line;  // DIR for the test's folder
    } cases[] = {
        {"the shell refuses 1404x1872", FakeHost::Reply::AsTheShell, {"-screen", "1404x1872"},
         "qtfb: open DIR/qtfb_0: No such file or directory"},
        {"a screen too small", FakeHost::Reply::AsTheShell, {"-screen", "2000x2000"},
         "qtfb: shm is 6998400 bytes, need 8000000 — this build targets the Paper Pro panel"},
        {"a screen file shorter than announced", FakeHost::Reply::ShortFile, {"-screen", "954x1696"},
         "qtfb: mmap: DIR/qtfb_245210001 holds 1617984 bytes, the host announced 3235968"},
        {"a short reply", FakeHost::Reply::ShortReply, {}, "qtfb: recv init response (n=31): short message"},
    };
    for (const auto &c : cases) {
        ProgramRun program(c.reply);
        program.start(c.flags);
        // No terminate message is sent: the run has to end by itself.
        EXPECT_EQ(program.finish(), 1) << c.what;
        std::string line = c.line;
        // The folder differs from run to run, so its path is filled in here. Lines without DIR are
        // compared as they are.
        if (const auto at = line.find("DIR"); at != std::string::npos)
            line.replace(at, 3, program.dir.path());
        const std::string log = program.log();
        EXPECT_TRUE(contains(log, " " + line + "\n")) << c.what << "\n" << log;
        // Nothing of the application or the way out ran.
        EXPECT_TRUE(program.record.all().empty()) << c.what;
        EXPECT_FALSE(program.record.hasConfig) << c.what;
    }
}

TEST(Startup, ABadScreenFlagIsFatalBeforeTheLogFileIsOpen)
{
    ProgramRun program;
    // A width without a height does not parse, and the run stops before it has chosen a data
    // folder or contacted the host.
    program.start({"-screen", "954"});
    EXPECT_EQ(program.finish(), 1);
    EXPECT_FALSE(vesk::testing::fileExists(program.dir.file("data/newsleaf.log")));
    EXPECT_TRUE(program.host.messages().empty());
}

TEST(Startup, BadCommandLinesAndHelpEndBeforeAnythingElse)
{
    // Both end in the flag parser, but with different statuses: 2 for a flag it does not know and
    // 0 for help.
    for (const auto &[flag, status] : {std::pair("-bogus", 2), std::pair("-h", 0)}) {
        ProgramRun program;
        program.start({flag});
        EXPECT_EQ(program.finish(), status) << flag;
        EXPECT_FALSE(vesk::testing::fileExists(program.dir.file("data/newsleaf.log"))) << flag;
    }
}

TEST(Startup, TheEndOfTheStreamEndsTheRunNormally)
{
    ProgramRun program;
    program.start({"-screen", "954x1696"});
    ASSERT_TRUE(program.started());
    // The connection drops without a terminate message, yet the status and the log line are the
    // same as with one.
    program.host.hangUp();
    EXPECT_EQ(program.finish(), 0);
    EXPECT_TRUE(contains(program.log(), " terminated by the host\n"));
}

TEST(Startup, AnOrientationReportIsAwaitedBeforeStart)
{
    {
        ProgramRun program;
        // Long enough that a slow machine cannot miss the report. The wait ends when the report
        // arrives, so the test does not take ten seconds.
        program.seams.orientationWait = 10s;
        program.start({"-screen", "954x1696"});
        // Two messages, the init and the refresh mode, mean that the run is connected and has yet
        // to draw, so the report sent next is there for the start.
        ASSERT_TRUE(program.host.waitFor([](const auto &messages) { return messages.size() >= 2; }));
        // The last number is the rotation: 1 here reaches the application as "rotation 1 true",
        // ahead of "start".
        program.host.sendOrientation(8, 0, 1);
        ASSERT_TRUE(program.started());
        // Sent after the start, this one comes through the event loop, and the application is told
        // false for atStart.
        program.host.sendOrientation(7, 0, 2);
        // A press, a move and a release become one call with the first and last points, "release
        // 10,20 30,40"; the point 15,25 in between does not show.
        program.host.sendInput(::qtfb::TouchPress, 10, 20);
        program.host.sendInput(::qtfb::TouchUpdate, 15, 25);
        program.host.sendInput(::qtfb::TouchRelease, 30, 40);
        // Borrows the host's wait to watch the record and ignores the messages. A timeout shows up
        // in the size check below.
        program.host.waitFor([&](const auto &) { return program.record.all().size() >= 4; });
        program.host.sendTerminate();
        EXPECT_EQ(program.finish(), 0);
        const auto calls = program.record.all();
        ASSERT_GE(calls.size(), 4u);
        // Compares the first four calls alone, since those of the way out follow them.
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
                  (std::vector<std::string>{"rotation 1 true", "start", "rotation 2 false", "release 10,20 30,40"}));
        const std::string log = program.log();
        EXPECT_TRUE(contains(log, " orientation report at start: 1\n")) << log;
        EXPECT_TRUE(contains(log, " orientation report: 2\n")) << log;
    }
    {
        // No report is sent, so the 100 ms wait runs out and "start" is the first call, with no
        // rotation before it.
        ProgramRun program;
        program.start({"-screen", "954x1696"});
        ASSERT_TRUE(program.started());
        program.host.sendTerminate();
        EXPECT_EQ(program.finish(), 0);
        EXPECT_TRUE(contains(program.log(), " no orientation report from the host; ROTATE button stays\n"));
        EXPECT_EQ(program.record.all().front(), "start");
    }
}

TEST(Startup, TheApplicationsConfigurationComesFromTheFlags)
{
    ProgramRun program;
    // Put there before the run, so UpdateReady has a file to find.
    writeFile(program.dir.file("vellora/update-ready"), "");
    program.start({"-screen", "954x1696", "-stories", "12", "-flip-rotation", "-library", program.dir.file("library"),
                   "-vellora", program.dir.file("vellora"), "-tz", "America/Toronto"});
    ASSERT_TRUE(program.started());
    const app::Config config = program.config();
    EXPECT_EQ(config.DataDir, program.dir.file("data"));
    EXPECT_EQ(config.Stories, 12);
    EXPECT_TRUE(config.FlipRotation);
    EXPECT_EQ(config.LibraryDir, program.dir.file("library"));
    // Checks that the zone was found, which needs a zone database on the machine running the test.
    EXPECT_NE(config.Loc, nullptr);
    ASSERT_TRUE(config.UpdateReady);
    EXPECT_TRUE(config.UpdateReady());
    ASSERT_TRUE(config.Updates);
    // The updates button asks for the updates page and ends the program
    // (once: the run's event queue is gone when the program has ended).
    config.Updates();
    // No terminate message was sent, so the return of finish shows that Updates closed the queue
    // by itself.
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(readFile(program.dir.file("vellora/open-updates")), "newsleaf\n");
    EXPECT_TRUE(contains(program.log(), " exit button\n"));
}

TEST(Startup, WhatIsMissingAtStartIsLoggedAndPassedOver)
{
    ProgramRun program;
    // Neither the folder nor the zone exists. Both are logged and reach the application as an
    // empty string and a null pointer.
    program.start({"-screen", "954x1696", "-library", program.dir.file("no-library"), "-tz", "Nowhere/City"});
    ASSERT_TRUE(program.started());
    const app::Config config = program.config();
    EXPECT_EQ(config.LibraryDir, "");
    EXPECT_EQ(config.Loc, nullptr);
    // Without -vellora there is no Updates callback, while UpdateReady is still set and answers
    // false.
    EXPECT_FALSE(config.Updates);
    EXPECT_FALSE(config.UpdateReady());
    // Called from the test's thread while the run waits in its event loop; this alone ends the
    // run.
    config.OnExit();
    EXPECT_EQ(program.finish(), 0);
    const std::string log = program.log();
    EXPECT_TRUE(contains(log, " library " + program.dir.file("no-library") + " not found; PDFs stay in the app folder\n"))
        << log;
    // Only the start of the line is compared, as the rest is the time zone library's own wording.
    EXPECT_TRUE(contains(log, " bad -tz \"Nowhere/City\": ")) << log;
    EXPECT_TRUE(contains(log, " exit button\n")) << log;
}

TEST(Startup, WithoutADataFlagTheProgramsFolderHoldsTheLogAndIcon)
{
    ProgramRun program;
    writeFile(program.dir.file("program/.keep"), "");
    // An old log in the folder shows that opening the file starts it afresh and does not append.
    writeFile(program.dir.file("program/newsleaf.log"), "the last run's log\n");
    // false leaves out -data, so the folder comes from the programFolder seam.
    program.start({"-screen", "954x1696"}, false);
    ASSERT_TRUE(program.started());
    program.host.sendTerminate();
    EXPECT_EQ(program.finish(), 0);
    const std::string log = readFile(program.dir.file("program/newsleaf.log"));
    EXPECT_FALSE(contains(log, "the last run's log")) << log;
    EXPECT_TRUE(contains(log, " terminated by the host\n")) << log;
    EXPECT_TRUE(vesk::testing::fileExists(program.dir.file("program/icon.png")));
}

TEST(Startup, TheWayOutRestartsTheStockInterfaceOnlyForSavedPdfs)
{
    const std::string unit = "--unit=newsleaf-reload-1700000000";
    // Each case sets whether PDFs were saved, whether the script exists and how systemd-run ends.
    // It then checks the calls, the command line that the fake systemd-run wrote down and the line
    // in the program's log. Cancelling and waiting for tasks close each list, even after a failed
    // restart.
    const struct {
        const char *what;
        bool libraryChanged;
        bool scriptPresent;
        int systemdRunStatus;
        std::vector<std::string> tail;  // the calls after "library changed?"
        std::string fakebinLog;         // SCRIPT for the script's path
        std::string logLine;
    } cases[] = {
        {"nothing saved", false, true, 0, {"wait for tasks 5000 cancelled"}, "", ""},
        {"saved, script present", true, true, 0,
         {"closing Adding saved PDFs to My Files...", "pause 1500", "wait for tasks 5000 cancelled"},
         "systemd-run " + unit + " --collect --no-block /bin/sh SCRIPT\n", ""},
        {"saved, no script", true, false, 0,
         {"closing PDFs saved. They appear in My Files after the next restart.", "pause 2500",
          "wait for tasks 5000 cancelled"},
         "", "xovi start script SCRIPT not found; not restarting"},
        {"saved, systemd-run fails", true, true, 3,
         {"closing Adding saved PDFs to My Files...", "pause 1500", "wait for tasks 5000 cancelled"},
         "systemd-run " + unit + " --collect --no-block /bin/sh SCRIPT\n",
         "systemd-run SCRIPT: exit status 3 no unit for you\n"},
    };
    for (const auto &c : cases) {
        Behaviour behaviour;
        behaviour.libraryChanged = c.libraryChanged;
        ProgramRun program(FakeHost::Reply::AsTheShell, behaviour);
        const std::string script = program.dir.file("xovi/start");
        if (c.scriptPresent)
            writeFile(script, "exit 0\n");
        // The fake systemd-run first on PATH, however the test was started.
        ScopedEnv path("PATH", std::string(FAKEBIN_DIR) + ":" + std::getenv("PATH"));
        // The fake command inherits these variables through the program's environment, so they are
        // set before the run starts and stay set until it has finished.
        ScopedEnv fakebinLog("FAKEBIN_LOG", program.dir.file("fakebin.log"));
        ScopedEnv status("FAKE_SYSTEMD_RUN_STATUS", std::to_string(c.systemdRunStatus));
        ScopedEnv out("FAKE_SYSTEMD_RUN_OUT", c.systemdRunStatus ? "no unit for you" : "");
        program.start({"-screen", "954x1696", "-xovi", script});
        ASSERT_TRUE(program.started()) << c.what;
        program.host.sendTerminate();
        EXPECT_EQ(program.finish(), 0) << c.what;

        // These calls are the same in each case; the tail holds what depends on the answer to the
        // last one.
        std::vector<std::string> expected = {"start", "wait for saves 10000", "library changed?"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(program.record.all(), expected) << c.what;
        const auto replaced = [&](std::string text) {
            if (const auto at = text.find("SCRIPT"); at != std::string::npos)
                text.replace(at, 6, script);
            return text;
        };
        // The file is missing when systemd-run was not called, and that counts as the empty text
        // those cases expect.
        const std::string fakebin =
            vesk::testing::fileExists(program.dir.file("fakebin.log")) ? readFile(program.dir.file("fakebin.log")) : "";
        EXPECT_EQ(fakebin, replaced(c.fakebinLog)) << c.what;
        // In the failing case the line holds both the exit status and what the command printed,
        // which shows that its output was collected.
        if (!c.logLine.empty())
            EXPECT_TRUE(contains(program.log(), " " + replaced(c.logLine))) << c.what << "\n" << program.log();
    }
}

TEST(Startup, TheWayOutWaitsForSavesFirstAndEndsAtOnceWhenTasksAreStuck)
{
    Behaviour behaviour;
    // Saves that run out of time do not stop the way out: the library question and the wait for
    // tasks still follow.
    behaviour.savesEnd = false;
    behaviour.tasksEnd = false;
    ProgramRun program(FakeHost::Reply::AsTheShell, behaviour);
    program.start({"-screen", "954x1696"});
    ASSERT_TRUE(program.started());
    program.host.sendTerminate();
    // The status is still 0, because stuck tasks change how the program ends and not how the run
    // is judged.
    EXPECT_EQ(program.finish(), 0);
    // "connected" in the last call shows that the process would end before the client is closed,
    // with the screen still mapped.
    EXPECT_EQ(program.record.all(),
              (std::vector<std::string>{"start", "wait for saves 10000", "library changed?",
                                        "wait for tasks 5000 cancelled", "end now 0 connected"}));
    const std::string log = program.log();
    EXPECT_TRUE(contains(log, " PDF saves still running at exit; not waiting longer\n")) << log;
    EXPECT_TRUE(contains(log, " background tasks still running at exit; ending now\n")) << log;
}

}  // namespace
}  // namespace newsleaf
