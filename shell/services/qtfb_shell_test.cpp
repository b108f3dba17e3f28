// The real vesk-shell hosting the fake app on our interface's app page,
// inside the sandbox: in direct mode and as panelrelay's client, where the
// app's frames reach the shared framebuffer; an app that cuts its screen
// short leaves the shell running in both.
#include <gtest/gtest.h>

#include <QRgb>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "panel/swtfb_wire.h"
#include "shell/core/display/panel_colour_tables.h"
#include "testing/child_program.h"
#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Evaluated while the program's globals are set up, so in practice it runs ahead of main and of
// every test; the attribute is there because nothing reads the result.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using namespace vesk::testing;

// Both processes of the client test get these as the screen size, and framebufferWord uses W as
// the row length, so they have to agree with what the relay writes.
constexpr int W = 954, H = 1696;
constexpr const char *appLog = "/tmp/vesk-app.log";

// Joins the JSON by hand without escaping, so a step must not hold quotes or backslashes. The
// steps init:6 and draw become "args":["init:6","draw"]. FAKE_QTFB_APP has to be set in the
// environment before this is called.
std::string pageArgs(const std::vector<std::string> &steps)
{
    std::string args = R"({"action":"app","name":"Fake","quit":true,"exec":")" +
                       std::string(std::getenv("FAKE_QTFB_APP")) + R"(","args":[)";
    for (std::size_t i = 0; i < steps.size(); ++i)
        args += (i ? ",\"" : "\"") + steps[i] + "\"";
    return args + "]}";
}

// Polls (bounded) until the app log shows text.
bool appDid(const std::string &text, std::chrono::milliseconds limit = 60s)
{
    // Only the sleeps are counted, not the time spent reading the log, so the real wait can be
    // somewhat longer than limit.
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        // The log may not exist yet on the first rounds, hence the check before reading.
        if (fileExists(appLog) && readFile(appLog).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Reads the 16-bit word of one pixel, low byte first, from rows of W words without padding. Pixel
// (10, 10) lies at (10 * 954 + 10) * 2 = byte 19100.
std::uint16_t framebufferWord(int x, int y)
{
    const std::string bytes = readFile(swtfb::framebufferPath);
    const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 2;
    // A missing or still short file reads as 0, so an early poll just fails to match.
    if (bytes.size() < at + 2)
        return 0;
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

TEST(QtfbShell, DirectModeSurvivesAScreenCutShort)
{
    std::filesystem::create_directories("/run/vesk");
    // The second update comes after the cut, so the shell is asked to show a screen that is
    // already too short; the sleep gives it time to do so before the app ends by itself.
    const auto result = runShell(sourcePath("qml/Main.qml"),
                                 {{"VESK_PAGE_ARGS", pageArgs({"init:6", "draw", "update", "truncate:64", "update",
                                                               "sleep:500", "exit:0"})}},
                                 {"VESK_CLIENT"}, 120s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("app start true"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[vesk] starting app "), std::string::npos);
    EXPECT_NE(result.err.find("[vesk] app Fake ended (0)\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("app finished"), std::string::npos);
    EXPECT_EQ(result.err.find("app failed"), std::string::npos) << result.err;
    // Shows that the cut really took place, without which the checks above would prove nothing
    // about it.
    EXPECT_NE(readFile(appLog).find("fake-app: done truncate:64\n"), std::string::npos);
}

TEST(QtfbShell, ClientModeSendsTheAppsFramesAndSurvivesAScreenCutShort)
{
    std::filesystem::create_directories("/run/vesk");
    const std::map<std::string, std::string> panel{{"SWTFB_WIDTH", std::to_string(W)},
                                                   {"SWTFB_HEIGHT", std::to_string(H)}};
    ChildProgram relay({builtProgram("panelrelay"), sourcePath("bridge/scene/relay.qml")}, panel);
    // The shell is a client of the relay, so it is started only once the relay says it runs.
    ASSERT_TRUE(relay.waitForError("[bridge] running", 60s)) << relay.err();

    auto env = panel;
    env["VESK_CLIENT"] = "1";
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["QT_QUICK_BACKEND"] = "software";
    // The app waits for the shell's first screen, shows its pattern for a
    // while, then cuts its screen short and announces a change.
    env["VESK_PAGE_ARGS"] = pageArgs({"sleep:3000", "init:6", "draw", "update", "sleep:12000", "truncate:64", "update",
                                      "sleep:1500", "exit:0"});
    ChildProgram shell({builtProgram("vesk-shell"), sourcePath("qml/Main.qml")}, env,
                       {"VESK_TOUCH_DEVICE", "VESK_PEN_DEVICE", "VESK_SNAPSHOT"});
    // The log line marks the first update; from here the app holds its pattern for 12 s, and the
    // poll below has to see it in that time.
    ASSERT_TRUE(appDid("fake-app: done update\n")) << shell.err();

    // The framebuffer holds the panel's own colour words, so the expected values come from the
    // colour table and not from plain RGB.
    const auto table = panelcolour::buildPanelTable(false);
    const std::uint16_t red = table[panelcolour::tableIndex(qRgb(255, 0, 0))];
    const std::uint16_t blue = table[panelcolour::tableIndex(qRgb(0, 0, 255))];
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i) {
        // One spot near the top and one near the bottom, at row 1696 - 10 = 1686, must match in
        // the same round, so a frame that arrived only in part does not pass.
        shown = framebufferWord(10, 10) == red && framebufferWord(10, H - 10) == blue;
        if (!shown)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown) << std::hex << framebufferWord(10, 10) << " " << framebufferWord(10, H - 10) << " want " << red << " " << blue;

    // Nothing signals the shell: it has to leave by itself after the app has ended.
    EXPECT_EQ(shell.waitForExit(120s), 0) << shell.err();
    EXPECT_NE(shell.err().find("[vesk] app Fake ended (0)\n"), std::string::npos) << shell.err();
    EXPECT_EQ(shell.err().find("app failed"), std::string::npos) << shell.err();
    EXPECT_NE(readFile(appLog).find("fake-app: done truncate:64\n"), std::string::npos);
    // The relay outlives its client, so it is ended by hand and must still exit with 0.
    relay.signal(SIGTERM);
    EXPECT_EQ(relay.waitForExit(30s), 0) << relay.err();
}

}  // namespace
