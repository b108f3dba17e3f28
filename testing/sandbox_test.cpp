// What testing/sandbox promises the tests that run inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Checks the sandbox itself, so only inside it.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

namespace fs = std::filesystem;

// A kept folder (the build or the source tree) reappears at its own path,
// with the folders above it.
bool leadsToAKeptTree(const std::string &entry)
{
    for (const char *variable : {"VESK_BUILD_BIN", "VESK_SOURCE_DIR"}) {
        const char *path = std::getenv(variable);
        if (path && (std::string(path) + "/").rfind(entry + "/", 0) == 0)
            return true;
    }
    return false;
}

TEST(Sandbox, TheGuardFindsItsMarker)
{
    EXPECT_EQ(vesk::testing::outsideSandbox(), "");
}

TEST(Sandbox, FixedPathsAndDeviceFoldersArePrivate)
{
    for (const char *folder : {"/tmp", "/run", "/dev/shm"}) {
        for (const auto &entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().string();
            // The marker, mount's own table of what the sandbox mounted, and
            // the kept trees: nothing of the host.
            EXPECT_TRUE(name == "/run/vesk-sandbox" || name == "/run/mount" || leadsToAKeptTree(name)) << name;
        }
    }
    for (const char *folder : {"/sys/power", "/sys/class/rtc", "/sys/class/backlight", "/sys/kernel/config",
                               "/sys/devices/platform/lpgpr", "/dev/input"}) {
        if (fs::is_directory(folder)) {
            EXPECT_TRUE(fs::is_empty(folder)) << folder << " is not masked";
        }
    }
}

TEST(Sandbox, ItsOwnProcessesAndNetwork)
{
    // The test is the first process of its namespace: whatever it leaves
    // behind ends with it.
    EXPECT_EQ(::getpid(), 1);
    const auto links = vesk::testing::runProcess({"ip", "-o", "link", "show"});
    ASSERT_EQ(links.exitCode, 0) << links.err;
    EXPECT_EQ(std::count(links.out.begin(), links.out.end(), '\n'), 1) << links.out;
    EXPECT_NE(links.out.find(": lo:"), std::string::npos) << links.out;
}

}  // namespace
