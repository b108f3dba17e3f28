// Run under ThreadSanitizer (label tsan): cancellation, hooks and children
// from many threads at once.
#include "veskmail/base/context.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

using namespace std::chrono_literals;

// Eight threads race their own child's hook against a deadline of 200 to 690 microseconds, the
// parent's cancel (threads 0, 3 and 6) and the child's cancel (even threads). release() returns
// true exactly when the hook ran, after waiting for it, so both counters must agree.
TEST(ContextRace, EveryHookRunsOnceOrIsReleasedUnrun) {
    for (int round = 0; round < 50; ++round) {
        Context parent;
        Context ctx = parent.withTimeout(std::chrono::microseconds(200 + round * 10));
        constexpr int kThreads = 8;
        std::atomic<int> runs{0};
        std::atomic<int> reportedRun{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Context child = ctx.withCancel();
                DoneHook hook = child.onDone([&] { runs.fetch_add(1); });
                if (t % 3 == 0)
                    parent.cancel();
                if (t % 2 == 0)
                    child.cancel();
                if (hook.release())
                    reportedRun.fetch_add(1);
            });
        }
        for (auto &thread : threads)
            thread.join();
        EXPECT_EQ(runs.load(), reportedRun.load());
        parent.cancel();
        EXPECT_TRUE(ctx.done());
    }
}

TEST(ContextRace, ManyDeadlinesEndTheirContextsAndRunTheirHooks) {
    std::vector<Context> contexts;
    std::atomic<int> ended{0};
    std::vector<DoneHook> hooks;
    for (int i = 0; i < 100; ++i) {
        // The delays run from 0 to 9 milliseconds. Those of 0 have ended before onDone() is
        // called, so their hooks run at once on this thread.
        contexts.push_back(Context().withTimeout(std::chrono::milliseconds(i % 10)));
        hooks.push_back(contexts.back().onDone([&] { ended.fetch_add(1); }));
    }
    for (auto &ctx : contexts)
        ASSERT_TRUE(ctx.waitFor(10s));
    // waitFor() can return before the hooks have run. Destroying the handles waits for those still
    // under way, so the count is complete afterwards.
    hooks.clear();
    EXPECT_EQ(ended.load(), 100);
}

}  // namespace
}  // namespace vesk::base
