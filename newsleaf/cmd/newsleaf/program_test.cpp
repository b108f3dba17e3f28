// The real newsleaf program under the fake host at the protocol's fixed
// socket and screen paths, inside the sandbox where those are private, with
// its news from a loopback site: it starts, shows the front page, writes
// the brief, turns pages and the screen, ends by the host's Terminate or
// its EXIT button with status 0, and fails with status 1 and its "qtfb: "
// line when the shell refuses its screen or is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "newsleaf/app/app_test_support.h"
#include "newsleaf/qtfb/testkit/fake_host.h"
#include "testing/child_program.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Called while the globals are set up, so ahead of the tests that use the fixed paths. The value
// itself is not read again.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using newsleaf::qtfb::testing::FakeHost;
using vesk::testing::ChildProgram;
using vesk::testing::readFile;
using vesk::testing::TempDir;
namespace ui = newsleaf::ui;

// The screen path is a prefix that the key completes: 245210042 gives /dev/shm/qtfb_245210042. The
// program has no flag for either path, so the fake host has to take the real ones.
FakeHost::Options atTheFixedPaths(const std::string &frames)
{
    return {"/tmp/qtfb.sock", "/dev/shm/qtfb_", frames, FakeHost::Reply::AsTheShell};
}

// Puts the data and the library in the temporary folder in place of the device's defaults, and
// names the panel size so that it need not be detected.
std::vector<std::string> newsleaf(const TempDir &dir, const std::string &screen)
{
    return {vesk::testing::builtProgram("newsleaf"), "-screen", screen, "-data", dir.path(), "-library", dir.path()};
}

// Asks every 10 ms, up to 3000 times, so for about 30 s plus the time done itself takes. done is
// called once more for the result, so it must still hold after it first came true.
bool eventually(const std::function<bool()> &done)
{
    for (int i = 0; i < 3000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    return done();
}

// The front page of the screen's size drawn here, for where its buttons are.
ui::ListLayout frontPageLayout(int width, int height)
{
    // This changes the ui state of the test's own process. The program runs in another one, so the
    // size here must match its -screen.
    ui::SetDevice(width, height);
    ui::SetOrientation(false);
    // Drawn without stories, so the layout serves for the buttons and not for the rows.
    return ui::Renderer().List({}, 0, {}, {}, "", false, ui::kRotate, ui::kNoUpdates).second;
}

// One run from start to Terminate, in which each step builds on the one before: the brief is
// complete before the swipe, so there are stories to page through, and the log is read in full
// only after the exit.
TEST(NewsleafProgram, ReadsTheNewsTurnsPagesAndEndsWhenTheHostSaysSo)
{
    TempDir dir;
    newsleaf::app::testing::NewsSite site;
    site.setItems("A", 12);
    // Each feeds line is a name and an address, here of the test's own site. It is in place before
    // the program starts.
    vesk::testing::writeFile(dir.file("feeds.txt"), "A|" + site.source("A").URL + "\n");
    vesk::testing::writeFile(dir.file("frames/.keep"), "");
    // The host comes before the program, which ends with status 1 when it cannot connect.
    FakeHost host(atTheFixedPaths(dir.file("frames")));
    ChildProgram program(newsleaf(dir, "954x1696"), std::map<std::string, std::string>{{"QTFB_KEY", "245210042"}});
    ASSERT_TRUE(host.waitFor([](const auto &messages) { return messages.size() >= 3; }, 30s)) << program.err();
    EXPECT_EQ(host.key(), 245210042);
    EXPECT_TRUE(vesk::testing::fileExists(dir.file("frames/frame-001.png")));
    const auto screen = newsleaf::qtfb::testing::readScreen("/dev/shm/qtfb_245210042");
    // Two bytes for each RGB565 pixel.
    ASSERT_EQ(screen.size(), 954u * 1696 * 2);
    EXPECT_FALSE(std::all_of(screen.begin(), screen.end(), [](std::uint8_t byte) { return byte == 0xFF; }))
        << "the front page is drawn";

    // The refresh writes the brief with every story's text.
    ASSERT_TRUE(eventually([&] {
        // While this is polled the file may be absent or hold stories still without text, so it
        // must decode, have all 12 stories and a body in each.
        const auto brief = newsleaf::app::decodeBrief(readFile(dir.file("brief.json")));
        return brief && brief->Stories.size() == 12 &&
               std::all_of(brief->Stories.begin(), brief->Stories.end(), [](const auto &s) { return !s.Body.empty(); });
    })) << readFile(dir.file("newsleaf.log"));
    // Twelve fetches for twelve stories, with no more than two running at a time.
    EXPECT_EQ(site.fetched().size(), 12u);
    EXPECT_LE(site.mostAtOnce(), 2);

    // A swipe to the left draws the next screen of stories.
    const std::size_t before = host.messages().size();
    // The finger moves 500 pixels left and only 10 down, so the stroke is clearly sideways.
    host.sendInput(::qtfb::TouchPress, 700, 1000);
    host.sendInput(::qtfb::TouchUpdate, 500, 1000);
    host.sendInput(::qtfb::TouchRelease, 200, 1010);
    EXPECT_TRUE(host.waitFor([&](const auto &messages) { return messages.size() > before; }, 30s));

    // The shell reports landscape: the screen turns.
    host.sendOrientation(8, 0, 1);
    EXPECT_TRUE(eventually([&] {
        // The turn happens in the other process, so its log line is the sign to wait for.
        return readFile(dir.file("newsleaf.log")).find(" turned to rot 1, redrawn in ") != std::string::npos;
    })) << readFile(dir.file("newsleaf.log"));

    host.sendTerminate();
    EXPECT_EQ(program.waitForExit(30s), 0) << program.err();
    // Read again after the exit, when the program can add no more lines.
    const std::string log = readFile(dir.file("newsleaf.log"));
    for (const char *line : {" News Leaf starting, QTFB_KEY=\"245210042\"\n", " panel 954x1696 (-screen flag)\n",
                             " no orientation report from the host; ROTATE button stays\n",
                             " qtfb: server message type 3 (32 bytes)\n", " terminated by the host\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The reader logs the Terminate before the loop hears of it.
    EXPECT_LT(log.find(" qtfb: server message type 3 (32 bytes)\n"), log.find(" terminated by the host\n")) << log;
    // The first panel line goes to standard error before the log file opens.
    EXPECT_NE(program.err().find(" panel 954x1696 (-screen flag)\n"), std::string::npos) << program.err();
    EXPECT_TRUE(vesk::testing::fileExists(dir.file("icon.png")));
}

// Ends the run by touch and not by the host. The tap goes to the middle of the button's rectangle,
// worked out here for the same 954x1696 screen.
TEST(NewsleafProgram, TheExitButtonEndsTheProgram)
{
    TempDir dir;
    newsleaf::app::testing::NewsSite site;
    vesk::testing::writeFile(dir.file("feeds.txt"), "A|" + site.source("A").URL + "\n");
    FakeHost host(atTheFixedPaths(""));
    ChildProgram program(newsleaf(dir, "954x1696"));
    // Waits for the brief on disk, so the tap does not arrive before the program is up.
    ASSERT_TRUE(eventually([&] { return vesk::testing::fileExists(dir.file("brief.json")); })) << program.err();
    const ui::Rect exit = frontPageLayout(954, 1696).Exit;
    const int x = (exit.X0 + exit.X1) / 2, y = (exit.Y0 + exit.Y1) / 2;
    host.sendInput(::qtfb::TouchPress, x, y);
    host.sendInput(::qtfb::TouchRelease, x, y);
    EXPECT_EQ(program.waitForExit(30s), 0) << program.err();
    EXPECT_NE(readFile(dir.file("newsleaf.log")).find(" exit button\n"), std::string::npos)
        << readFile(dir.file("newsleaf.log"));
}

// Terminate follows right after the tap on SAVE PDF. The program must still end with status 0,
// leave the document's three files in the library and ask for one reload of the interface.
TEST(NewsleafProgram, ASaveRunningWhenTheHostEndsTheRunFinishesAndReloadsTheLibraryOnce)
{
    TempDir dir;
    newsleaf::app::testing::NewsSite site;
    site.setItems("A", 1);
    vesk::testing::writeFile(dir.file("feeds.txt"), "A|" + site.source("A").URL + "\n");
    vesk::testing::writeFile(dir.file("xochitl/.keep"), "");
    vesk::testing::writeFile(dir.file("xovi/start"), "exit 0\n");
    FakeHost host(atTheFixedPaths(""));
    std::vector<std::string> argv = {vesk::testing::builtProgram("newsleaf"), "-screen", "954x1696", "-data",
                                     dir.path(), "-library", dir.file("xochitl"), "-xovi", dir.file("xovi/start")};
    // FAKEBIN_LOG names the file from which the commands the program ran are read back below.
    ChildProgram program(argv, std::map<std::string, std::string>{{"FAKEBIN_LOG", dir.file("fakebin.log")}});
    std::optional<newsleaf::app::Brief> brief;
    ASSERT_TRUE(eventually([&] {
        auto read = newsleaf::app::decodeBrief(readFile(dir.file("brief.json")));
        // Kept only once the story has its text, as the list is needed below to work out where its
        // row is.
        if (read && read->Stories.size() == 1 && !read->Stories[0].Body.empty())
            brief = std::move(read).value();
        return brief.has_value();
    })) << program.err();

    // Drawing the same stories at the same size and orientation here gives the rectangle of the
    // row to tap.
    const std::vector<newsleaf::rank::Story> stories(brief->Stories.begin(), brief->Stories.end());
    ui::SetDevice(954, 1696);
    ui::SetOrientation(false);
    const ui::Rect row = ui::Renderer().List(stories, 0, {}, {}, "", false, ui::kRotate, ui::kNoUpdates).second.Rows.at(0);
    // Taps the middle of a rectangle and waits for a new message, so the next tap meets the screen
    // that this one brought up.
    const auto tapAt = [&](const ui::Rect &rect) {
        const std::size_t before = host.messages().size();
        host.sendInput(::qtfb::TouchPress, (rect.X0 + rect.X1) / 2, (rect.Y0 + rect.Y1) / 2);
        host.sendInput(::qtfb::TouchRelease, (rect.X0 + rect.X1) / 2, (rect.Y0 + rect.Y1) / 2);
        return host.waitFor([&](const auto &messages) { return messages.size() > before; }, 30s);
    };
    ASSERT_TRUE(tapAt(row));                         // the article
    ASSERT_TRUE(tapAt(ui::layout().ActionRect));     // SAVE PDF
    // Sent as soon as the tap got its answer, so the save may still be under way. The longer wait
    // below leaves it time to finish.
    host.sendTerminate();
    EXPECT_EQ(program.waitForExit(60s), 0) << program.err();

    const auto saved = newsleaf::app::decodeSaved(readFile(dir.file("saved.json")));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1u);
    // The ID in saved.json is also the stem shared by the document's files in the library.
    const std::string id = saved->front().ID;
    for (const char *suffix : {".pdf", ".metadata", ".content"})
        EXPECT_TRUE(vesk::testing::fileExists(dir.file("xochitl/" + id + suffix))) << suffix;
    const std::string calls = readFile(dir.file("fakebin.log"));
    // The log has one line per command, so a single newline means that the reload was asked for
    // once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1) << calls;
    // The unit's name goes on after the last dash, so only its beginning is compared.
    EXPECT_EQ(calls.rfind("systemd-run --unit=newsleaf-reload-", 0), 0u) << calls;
    EXPECT_NE(calls.find(" --collect --no-block /bin/sh " + dir.file("xovi/start") + "\n"), std::string::npos) << calls;
}

// Two ways to have no screen: a host that refuses the size, after which the screen file is
// missing, and no host at all, where connecting already fails. Both give status 1, and the log
// line tells them apart.
TEST(NewsleafProgram, ARefusedScreenOrNoShellIsFatal)
{
    {
        TempDir dir;
        FakeHost host(atTheFixedPaths(""));
        // No QTFB_KEY is passed here, and the screen path in the expected message ends in 0.
        ChildProgram program(newsleaf(dir, "1404x1872"));
        EXPECT_EQ(program.waitForExit(30s), 1) << program.err();
        EXPECT_NE(readFile(dir.file("newsleaf.log")).find(" qtfb: open /dev/shm/qtfb_0: No such file or directory\n"),
                  std::string::npos)
            << readFile(dir.file("newsleaf.log"));
    }
    {
        // The block above has ended and taken its FakeHost with it, so nothing answers at the
        // socket now.
        TempDir dir;
        ChildProgram program(newsleaf(dir, "954x1696"));
        EXPECT_EQ(program.waitForExit(30s), 1) << program.err();
        EXPECT_NE(readFile(dir.file("newsleaf.log")).find(" qtfb: connect /tmp/qtfb.sock: No such file or directory\n"),
                  std::string::npos)
            << readFile(dir.file("newsleaf.log"));
    }
}

// No host is started: help, an unknown flag and a malformed size must each end the program before
// it needs one. The malformed size gets past parseFlags, which takes any text for -screen, and so
// ends with status 1 and not 2.
TEST(NewsleafProgram, CommandLineStatuses)
{
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-h"}, 0, "Usage of "},
        {{"-nosuch"}, 2, "flag provided but not defined: -nosuch\nUsage of "},
        {{"-screen", "954"}, 1, " bad -screen \"954\": want WxH, e.g. 954x1696\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {vesk::testing::builtProgram("newsleaf")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = vesk::testing::runProcess(argv);
        EXPECT_EQ(result.exitCode, c.status) << c.args[0];
        // Searched for anywhere in the output, since the program's path follows "Usage of " and
        // other text may stand before the message.
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.args[0] << ": " << result.err;
    }
}

}  // namespace
