// The real vesk-shell in client mode against the real panelrelay, inside the
// sandbox so the shared framebuffer, the refresh socket and /run/vesk are
// private to this test: the shell's page arrives in the shared framebuffer,
// pen strokes go to the bridge as fast ink before any frame, and losing the
// bridge ends the shell with code 3.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "panel/swtfb_wire.h"
#include "shell/core/display/panel_colour_tables.h"
#include "testing/child_program.h"
#include "testing/pen_fifo.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using namespace vesk::testing;

constexpr int W = 954, H = 1696;

std::map<std::string, std::string> panelEnv()
{
    return {{"SWTFB_WIDTH", std::to_string(W)}, {"SWTFB_HEIGHT", std::to_string(H)}};
}

std::unique_ptr<ChildProgram> startRelay()
{
    auto env = panelEnv();
    env["VESK_DISPLAY_DEBUG"] = "";
    auto relay = std::make_unique<ChildProgram>(
        std::vector<std::string>{builtProgram("panelrelay"), sourcePath("bridge/scene/relay.qml")}, env,
        std::vector<std::string>{"VESK_DISPLAY_TILES"});
    EXPECT_TRUE(relay->waitForError("[bridge] running — clients connect to /tmp/swtfb.ipc\n", 60s)) << relay->err();
    return relay;
}

std::map<std::string, std::string> shellEnv(std::map<std::string, std::string> extra)
{
    auto env = panelEnv();
    env.insert({{"VESK_CLIENT", "1"}, {"QT_QPA_PLATFORM", "offscreen"}, {"QT_QUICK_BACKEND", "software"}});
    for (auto &[key, value] : extra)
        env[key] = value;
    return env;
}

const std::vector<std::string> shellArgs = {builtProgram("vesk-shell"), sourcePath("qml/Main.qml")};
const std::vector<std::string> shellUnset = {"VESK_TOUCH_DEVICE", "VESK_SNAPSHOT", "VESK_PEN_DEVICE"};

std::vector<std::uint16_t> sharedFramebuffer()
{
    const std::string bytes = readFile(swtfb::framebufferPath);
    std::vector<std::uint16_t> words(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = std::uint16_t(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8));
    return words;
}

std::vector<std::string> linesWith(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(prefix);
        if (at != std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

// Waits (bounded) for text to appear in the program's standard error after
// its first `from` characters.
bool waitForErrorAfter(ChildProgram &program, std::size_t from, const std::string &text)
{
    for (int i = 0; i < 300; ++i) {
        if (program.err().find(text, from) != std::string::npos)
            return true;
        program.waitForError("\x01 not printed", 100ms);
    }
    return false;
}

TEST(ClientShell, ThePageReachesTheSharedFramebuffer)
{
    std::filesystem::create_directories("/run/vesk");
    auto relay = startRelay();

    // The shell takes its own picture a while after its first screen went out.
    const std::string snapshot = "/tmp/page.png";
    ProcessOptions options;
    options.env = shellEnv({{"VESK_SNAPSHOT", snapshot}, {"VESK_SNAPSHOT_MS", "4000"}});
    options.unsetEnv = {"VESK_TOUCH_DEVICE", "VESK_PEN_DEVICE"};
    options.timeout = 120s;
    const auto result = runProcess(shellArgs, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto connected = result.err.find("[perf] display server connected at ");
    const auto firstScreen = result.err.find("[perf] first screen sent at ");
    ASSERT_NE(connected, std::string::npos) << result.err;
    ASSERT_NE(firstScreen, std::string::npos) << result.err;
    EXPECT_LT(connected, firstScreen);
    EXPECT_NE(result.err.find("[vesk] connected to display server\n"), std::string::npos);
    EXPECT_EQ(readFile("/run/vesk/ui-up"), "1\n");

    const QImage page = QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(W, H));
    const auto table = panelcolour::buildPanelTable(false);
    const auto words = sharedFramebuffer();
    ASSERT_EQ(words.size(), std::size_t(W) * H);
    int mismatches = 0, dark = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::uint16_t word = words[std::size_t(y) * W + x];
            mismatches += word != table[panelcolour::tableIndex(page.pixel(x, y))];
            dark += word == 0x0000;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Not a blank page: the title and the rule under it are black.
    EXPECT_GT(dark, 1000);

    relay->signal(SIGTERM);
    EXPECT_EQ(relay->waitForExit(30s), 0) << relay->err();
}

TEST(ClientShell, PenStrokesArriveAsFastInkAndLosingTheBridgeEndsTheShell)
{
    std::filesystem::create_directories("/run/vesk");
    TempDir dir;
    PenFifo fifo(dir.file("pen-node"));
    auto relay = startRelay();

    ChildProgram shell(shellArgs,
                       shellEnv({{"VESK_PEN_DEVICE", fifo.path()},
                                 {"VESK_PEN_RANGE", std::to_string(W - 1) + "," + std::to_string(H - 1)},
                                 {"VESK_PAGE_ARGS", R"({"action":"ink"})"},
                                 {"VESK_BRIDGE_DEBUG", ""},
                                 {"VESK_PERF", "1"}}),
                       {"VESK_TOUCH_DEVICE", "VESK_SNAPSHOT"});
    ASSERT_TRUE(shell.waitForError("[perf] first screen sent at ", 60s)) << shell.err();
    ASSERT_TRUE(waitForFile("/run/vesk/ui-up", 5s));
    const std::size_t beforeStroke = shell.err().size();

    // Across the ink canvas at the bottom of the page; raw units are pixels.
    std::vector<PenSample> samples;
    for (int x = 100; x <= 600; x += 50)
        samples.push_back({x, 1500, 3000});
    fifo.write(penStroke(samples));
    ASSERT_TRUE(waitForErrorAfter(shell, beforeStroke, "client-ink stroke")) << shell.err();
    ASSERT_TRUE(relay->waitForError("[display] fast ", 30s)) << relay->err();

    // While the pen was down only fast ink went out, and it is in the
    // shared framebuffer along the stroke.
    const std::string during = shell.err().substr(beforeStroke, shell.err().find("client-ink stroke") - beforeStroke);
    const auto sends = linesWith(during, "[bridge] ");
    ASSERT_FALSE(sends.empty()) << during;
    for (const auto &send : sends)
        EXPECT_EQ(send.rfind("[bridge] FAST ", 0), 0u) << send;
    const auto words = sharedFramebuffer();
    for (int x : {150, 350, 550})
        EXPECT_EQ(words[std::size_t(1500) * W + x], 0x0000) << x;
    EXPECT_EQ(words[std::size_t(1400) * W + 350], 0xFFFF);

    // The next frame shows the new stroke count above the canvas; the ink
    // already on the panel is not refreshed again.
    ASSERT_TRUE(waitForErrorAfter(shell, beforeStroke, "[bridge] CLEAN ")) << shell.err();
    const auto after = linesWith(shell.err().substr(beforeStroke), "[bridge] CLEAN ");
    ASSERT_FALSE(after.empty());
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(after.front().c_str(), "[bridge] CLEAN %d,%d %dx%d", &x, &y, &width, &height), 4);
    EXPECT_LT(y + height, 1494) << after.front();
    EXPECT_GT(y + height, 1100) << after.front();
    // The bridge showed the ink on its fast overlay before that update.
    ASSERT_TRUE(relay->waitForError("[scene] update 2 waveform 2", 30s)) << relay->err();
    EXPECT_LT(relay->err().find("[display] fast "), relay->err().find("[scene] update 2 waveform 2"));
    EXPECT_GT(relay->err().find("[display] fast "), relay->err().find("[scene] update 1 waveform 2"));

    relay->signal(SIGKILL);
    relay->waitForExit(30s);
    EXPECT_EQ(shell.waitForExit(30s), 3) << shell.err();
    EXPECT_NE(shell.err().find("[vesk] display server connection lost\n"), std::string::npos) << shell.err();
}

}  // namespace
