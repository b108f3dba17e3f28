// Outside the sandbox the guard says why a test must not go on.
#include "testing/sandbox_guard.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

using vesk::testing::ScopedEnv;

TEST(SandboxGuard, OutsideTheSandboxEveryTellingIsRefused)
{
    const struct {
        const char *mark;  // VESK_SANDBOX_MARK, or null for unset
        const char *says;
    } cases[] = {
        {nullptr, "VESK_SANDBOX_MARK is not set."},
        {"", "VESK_SANDBOX_MARK is not set."},
        // A token alone is not enough: the marker must be on the sandbox's own /run.
        {"3f1c0e2a-copied-token", "/run"},
    };
    for (const auto &c : cases) {
        ScopedEnv mark("VESK_SANDBOX_MARK", c.mark);
        const std::string problem = vesk::testing::outsideSandbox();
        EXPECT_NE(problem.find(c.says), std::string::npos) << (c.mark ? c.mark : "unset") << ": " << problem;
    }
}

}  // namespace
