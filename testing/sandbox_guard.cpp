#include "testing/sandbox_guard.h"

#include <cstdlib>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::testing {
namespace {

constexpr const char *markerPath = "/run/vesk-sandbox";

class SandboxCheck : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string problem = outsideSandbox();
        ASSERT_TRUE(problem.empty()) << problem
                                     << " This test writes under /run and /tmp or runs the real programs, so it runs "
                                        "only inside testing/sandbox (CTest starts it there).";
    }
};

}  // namespace

std::string outsideSandbox()
{
    const char *mark = std::getenv("VESK_SANDBOX_MARK");
    if (!mark || !*mark)
        return "VESK_SANDBOX_MARK is not set.";
    struct statfs run {};
    if (::statfs("/run", &run) != 0 || run.f_type != TMPFS_MAGIC)
        return "/run is not the sandbox's own tmpfs.";
    if (!fileExists(markerPath))
        return std::string("The sandbox's marker ") + markerPath + " is missing.";
    if (readFile(markerPath) != std::string(mark) + "\n")
        return std::string("The marker ") + markerPath + " belongs to another sandbox.";
    return {};
}

bool requireSandbox()
{
    ::testing::AddGlobalTestEnvironment(new SandboxCheck);
    return true;
}

}  // namespace vesk::testing
