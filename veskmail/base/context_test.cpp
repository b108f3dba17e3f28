/*
 * Checks the promises of Context and DoneHook one at a time: how an end spreads, which deadline
 * and reason apply, and what a hook's handle reports before, during and after its run. Tests that
 * need a second thread use promises, joins or long time limits to fix the order. The 10 second
 * limits are only upper bounds for a slow machine.
 */
#include "veskmail/base/context.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelEndsItAndItsChildrenButNotItsParent) {
    Context root;
    Context request = root.withCancel();
    Context step = request.withCancel();
    EXPECT_FALSE(step.done());
    EXPECT_FALSE(step.err().has_value());

    request.cancel();

    EXPECT_TRUE(request.done());
    EXPECT_TRUE(step.done());
    EXPECT_FALSE(root.done());
    ASSERT_TRUE(step.err().has_value());
    EXPECT_EQ(step.err()->message(), "context canceled");
    EXPECT_EQ(step.err()->kind(), ErrorKind::Canceled);
}

TEST(Context, AChildOfAnEndedContextIsBornEnded) {
    Context parent;
    parent.cancel();
    // The child takes the parent's reason, so its own deadline an hour away plays no part.
    Context child = parent.withTimeout(1h);
    EXPECT_TRUE(child.done());
    EXPECT_EQ(child.err()->message(), "context canceled");
}

TEST(Context, APassedDeadlineIsSeenWithoutWaitingForTheTimer) {
    // The deadline is past at creation, so the context is ended before withDeadline() returns,
    // whatever the timer thread does.
    Context ctx = Context().withDeadline(Clock::now() - 1s);
    EXPECT_TRUE(ctx.done());
    ASSERT_TRUE(ctx.err().has_value());
    EXPECT_EQ(ctx.err()->message(), "context deadline exceeded");
    EXPECT_EQ(ctx.err()->kind(), ErrorKind::Timeout);
    EXPECT_EQ(ctx.remaining(), Clock::duration::zero());
}

TEST(Context, AChildTakesTheEarlierDeadline) {
    auto soon = Clock::now() + 1h;
    Context parent = Context().withDeadline(soon);
    // The parent's time point is copied, not computed anew, so exact equality holds.
    EXPECT_EQ(parent.withTimeout(5h).deadline(), soon);
    auto sooner = Clock::now() + 30min;
    EXPECT_EQ(parent.withDeadline(sooner).deadline(), sooner);
    EXPECT_FALSE(Context().deadline().has_value());
}

TEST(Context, TheTimerEndsAContextAndRunsItsHooks) {
    Context ctx = Context().withTimeout(20ms);
    Context child = ctx.withCancel();
    // Declared before the hook and so destroyed after it: the handle's destructor waits for a
    // running hook, which keeps the promise alive until set_value() has returned.
    std::promise<void> fired;
    DoneHook hook = child.onDone([&] { fired.set_value(); });
    ASSERT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
    // True from the moment the hook is marked Running, so it holds even if the function has not
    // quite returned.
    EXPECT_TRUE(hook.ran());
    EXPECT_EQ(child.err()->message(), "context deadline exceeded");
    EXPECT_TRUE(ctx.waitFor(10s));
}

TEST(Context, WaitForReturnsFalseWhileItRuns) {
    Context ctx;
    EXPECT_FALSE(ctx.waitFor(1ms));
    // The cancel may come before or during the wait below; both must give true.
    std::thread canceler([&] { ctx.cancel(); });
    EXPECT_TRUE(ctx.waitFor(10s));
    canceler.join();
}

TEST(DoneHook, ReleasedBeforeTheEndItNeverRuns) {
    Context ctx;
    int runs = 0;
    DoneHook hook = ctx.onDone([&] { ++runs; });
    // False means the hook was still pending and has been taken off the list, so the cancel that
    // follows cannot find it.
    EXPECT_FALSE(hook.release());
    ctx.cancel();
    EXPECT_EQ(runs, 0);
}

TEST(DoneHook, RunsOnceAndTellsSo) {
    Context ctx;
    int runs = 0;
    DoneHook hook = ctx.onDone([&] { ++runs; });
    ctx.cancel();
    ctx.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(hook.ran());
    EXPECT_TRUE(hook.release());
}

TEST(DoneHook, OnAnEndedContextItRunsAtOnce) {
    Context ctx;
    ctx.cancel();
    bool ran = false;
    // The context has ended, so the function runs inside onDone() on this thread and a plain bool
    // is enough.
    DoneHook hook = ctx.onDone([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(hook.ran());
}

TEST(DoneHook, ReleaseWaitsForAHookThatIsRunning) {
    Context ctx;
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    DoneHook hook = ctx.onDone([&] {
        entered.set_value();
        // Holds the hook open so that release() below meets it in the Running phase.
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::thread canceler([&] { ctx.cancel(); });
    // Without this wait release() could come before the cancel and simply unregister the hook.
    entered.get_future().wait();
    EXPECT_TRUE(hook.release());
    // Already set here, because the hook is marked Done only after its function has returned.
    EXPECT_TRUE(finished);
    canceler.join();
}

TEST(DoneHook, OutlivingItsContextIsHarmless) {
    DoneHook hook;
    {
        Context ctx;
        hook = ctx.onDone([] {});
    }
    // The handle has only a weak reference to the state, which went away with ctx. The hook it
    // still owns was left Pending, so both answers are false.
    EXPECT_FALSE(hook.ran());
    EXPECT_FALSE(hook.release());
}

}  // namespace
}  // namespace vesk::base
