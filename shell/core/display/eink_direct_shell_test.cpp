// The real vesk-shell in direct mode with our interface, offscreen and inside
// the sandbox, against our stand-in of the e-paper plugin: what the shell
// asks of the panel (the stand-in's call log) and what it says on standard
// error, for the stand-in loaded, switched off, missing, or named by an
// empty path.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/pen_fifo.h"
#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

struct ShellRun {
    ProcessResult result;
    std::string calls;
};

// The test's own VESK_EPAPER_LIB names the built stand-in; a case may
// override or unset it.
ShellRun runShellLogged(std::map<std::string, std::string> env, std::vector<std::string> unset = {})
{
    TempDir dir;
    // The pen is given a FIFO of its own, so the shell never looks for this
    // machine's input devices.
    PenFifo pen(dir.file("pen-node"));
    env.emplace("VESK_PEN_DEVICE", pen.path());
    env.emplace("VESK_PEN_RANGE", "1000,1000");
    env.emplace("VESK_EPAPER_LOG", dir.file("calls.log"));
    env.emplace("VESK_SNAPSHOT", dir.file("out.png"));
    env.emplace("VESK_SNAPSHOT_MS", "1000");
    env.emplace("SWTFB_WIDTH", "300");
    env.emplace("SWTFB_HEIGHT", "200");
    ShellRun run;
    run.result = vesk::testing::runShell(sourcePath("qml/Main.qml"), env, unset);
    if (fileExists(dir.file("calls.log")))
        run.calls = readFile(dir.file("calls.log"));
    return run;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char *const refreshArgs = R"({"action":"refresh","x":-10,"y":5,"w":100,"h":20,"mode":"Clean"})";

TEST(EinkDirectShell, RefreshReachesThePanelClippedToTheWindow)
{
    for (const char *screenMode : {static_cast<const char *>(nullptr), "Off"}) {
        std::map<std::string, std::string> env{{"VESK_PAGE_ARGS", refreshArgs}};
        std::vector<std::string> unset;
        if (screenMode)
            env["VESK_SCREENMODE"] = screenMode;
        else
            unset.push_back("VESK_SCREENMODE");
        const ShellRun run = runShellLogged(env, unset);
        const std::string &err = run.result.err;
        ASSERT_EQ(run.result.exitCode, 0) << err;
        EXPECT_TRUE(has(err, "[vesk] e-ink screen modes available\n")) << err;
        EXPECT_TRUE(has(err, "[vesk] e-ink direct refresh available; ghost control available\n")) << err;
        EXPECT_TRUE(has(err, "[vesk] refresh 0,5 90x20 mode Clean(2)\n")) << err;
        EXPECT_TRUE(has(err, "refresh true")) << err;
        EXPECT_TRUE(has(err, "value display.engineClass 13EPFramebuffer")) << err;
        EXPECT_FALSE(has(err, "[vesk] no 'Elan marker input' device found")) << err;
        // The interface's screen-mode item applies its default mode once; the
        // one refresh is swapped once.
        EXPECT_EQ(run.calls, "screenMode 0\nswapBuffers 0,5 90x20 mode 2 flags 0\n");
    }
}

TEST(EinkDirectShell, GhostOnAColourPanelUsesItsOwnMember)
{
    const ShellRun run = runShellLogged({{"VESK_PAGE_ARGS", R"({"action":"ghost","mode":4})"}, {"VESK_EPAPER_INSTANCE", "acep2"}},
                             {"VESK_SCREENMODE"});
    const std::string &err = run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << err;
    EXPECT_TRUE(has(err, "[vesk] ghostControl(4) on 18EPFramebufferAcep2\n")) << err;
    EXPECT_TRUE(has(err, "ghost true")) << err;
    EXPECT_TRUE(has(run.calls, "ghostControl acep2 4\n")) << run.calls;
}

TEST(EinkDirectShell, WithoutThePluginTheShellStillRunsAndRefreshesNothing)
{
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"off", {{"VESK_SCREENMODE", "off"}}, {}, {"[vesk] e-ink", "[vesk] refresh"}},
        {"missing library",
         {{"VESK_EPAPER_LIB", "/nonexistent/libqsgepaper.so"}},
         {"[vesk] e-ink engine not available (/nonexistent/libqsgepaper.so: cannot open shared object file: "
          "No such file or directory) — screen modes off\n"},
         {"[vesk] e-ink direct refresh", "[vesk] e-ink screen modes", "[vesk] refresh"}},
        // Empty is handed to the loader as it is (the program itself), not
        // replaced by the default path.
        {"empty path",
         {{"VESK_EPAPER_LIB", ""}},
         {"[vesk] e-ink screen modes NOT found\n", "[vesk] e-ink direct refresh NOT available; ghost control not found\n"},
         {"[vesk] e-ink engine not available", "[vesk] refresh"}},
    };
    for (Case &c : cases) {
        c.env["VESK_PAGE_ARGS"] = refreshArgs;
        std::vector<std::string> unset;
        if (!c.env.count("VESK_SCREENMODE"))
            unset.push_back("VESK_SCREENMODE");
        const ShellRun run = runShellLogged(c.env, unset);
        const std::string &err = run.result.err;
        ASSERT_EQ(run.result.exitCode, 0) << c.name << "\n" << err;
        for (const std::string &line : c.present)
            EXPECT_TRUE(has(err, line)) << c.name << ": " << line << "\n" << err;
        for (const std::string &line : c.absent)
            EXPECT_FALSE(has(err, line)) << c.name << ": " << line << "\n" << err;
        EXPECT_TRUE(has(err, "refresh false")) << c.name << "\n" << err;
        EXPECT_EQ(run.calls, "") << c.name;
    }
}

}  // namespace
