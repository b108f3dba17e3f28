// The real vesk-shell in client mode with no display bridge running: after
// retrying for its connect time-out (20 s unless VESK_BRIDGE_TIMEOUT_MS says
// otherwise) it reports the bridge unreachable and ends with code 3, showing
// nothing. Inside the sandbox, so no bridge of this machine answers.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

TEST(ClientUnreachableShell, NoBridgeAtStartEndsTheShellWithCodeThree)
{
    ProcessOptions options;
    options.env = {{"VESK_CLIENT", "1"},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"QT_QUICK_BACKEND", "software"},
                   {"SWTFB_WIDTH", "64"},
                   {"SWTFB_HEIGHT", "48"},
                   {"VESK_BRIDGE_TIMEOUT_MS", "1500"}};
    options.unsetEnv = {"VESK_TOUCH_DEVICE", "VESK_PEN_DEVICE", "VESK_SNAPSHOT"};
    options.timeout = std::chrono::seconds(120);
    const auto started = std::chrono::steady_clock::now();
    const auto result = runProcess({builtProgram("vesk-shell"), sourcePath("qml/Main.qml")}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.err.find("[vesk] display server not reachable (/dev/shm/swtfb, /tmp/swtfb.ipc)\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("[perf] display server connected"), std::string::npos);
    EXPECT_EQ(result.err.find("[vesk] shell running"), std::string::npos);
    // It kept trying for the whole time-out.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
}

}  // namespace
