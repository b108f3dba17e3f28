// The event loop's gestures, orientation reports and ends, fed through the
// mailbox as the client's reader feeds it.
#include "newsleaf/cmd/newsleaf/event_loop.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "testing/captured_stderr.h"

namespace newsleaf {
namespace {

using namespace std::chrono_literals;

// Stands in for the application and writes down each gesture and orientation call as text, in the
// order they came. The other overrides do nothing or report success at once.
class RecordingApp : public app::App {
public:
    void Start(const vesk::base::Context &) override {}
    void Release(const vesk::base::Context &, int x0, int y0, int x1, int y1) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(fmt::format("release {},{} {},{}", x0, y0, x1, y1));
    }
    void DeviceRotation(int rotation, bool atStart) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(fmt::format("rotation {} {}", rotation, atStart));
    }
    bool LibraryChanged() override { return false; }
    void Closing(const std::string &) override {}
    bool WaitForSaves(std::chrono::milliseconds) override { return true; }
    bool WaitForTasks(std::chrono::milliseconds) override { return true; }

    // Guards calls, which the loop's thread fills; the test reads it only after joining that
    // thread.
    std::mutex mutex;
    std::vector<std::string> calls;
};

struct Step {
    // In the cases below 16 and 32 are presses, 17 and 33 releases, 18 and 34 moves, for touch and
    // pen in turn.
    int type;  // 0: an orientation report of x
    int x, y;
};

// Runs the loop over the steps, then ends it the given way.
std::vector<std::string> loop(const std::vector<Step> &steps, bool exitButton, LoopEnd *end = nullptr)
{
    qtfb::EventQueue queue;
    RecordingApp app;
    LoopEnd ended{};
    // runLoop blocks until an end event, so it gets a thread of its own while this one feeds the
    // queue.
    std::thread runner([&] { ended = runLoop(queue, app, vesk::base::Context()); });
    for (const Step &step : steps) {
        if (step.type == 0)
            queue.offerRotation(step.x);
        else
            queue.offerInput({step.type, 0, step.x, step.y, 0});
    }
    // Once the last event is taken, it is handled before the loop looks again.
    while (queue.queuedInputs() > 0 || queue.queuedRotations() > 0)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    // The end is posted after the steps have left the queue, so it cannot overtake them. It is
    // also what lets runLoop return: without it the join below would wait forever.
    exitButton ? queue.closeExit() : queue.closeTerminated();
    // After the join, ended and app.calls are no longer written, so both can be read without the
    // lock.
    runner.join();
    if (end)
        *end = ended;
    return app.calls;
}

TEST(EventLoop, APressAndItsReleaseMakeOneGesture)
{
    // The moves leave no trace: the first case presses at 10,20, moves twice and releases at
    // 30,40, and gives one call. In "two gestures" the second release comes with no press open, so
    // it becomes a tap at 3,3 and does not reuse the press at 1,1.
    const struct {
        const char *what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"touch with moves", {{16, 10, 20}, {18, 12, 22}, {18, 25, 35}, {17, 30, 40}}, {"release 10,20 30,40"}},
        {"pen", {{32, 1, 2}, {34, 3, 4}, {33, 5, 6}}, {"release 1,2 5,6"}},
        {"a release without a press is a tap", {{33, 5, 6}}, {"release 5,6 5,6"}},
        {"pen press, touch release", {{32, 7, 8}, {17, 9, 10}}, {"release 7,8 9,10"}},
        {"a second press moves the start", {{16, 1, 1}, {32, 50, 60}, {33, 70, 80}}, {"release 50,60 70,80"}},
        {"two gestures", {{16, 1, 1}, {17, 2, 2}, {17, 3, 3}}, {"release 1,1 2,2", "release 3,3 3,3"}},
        {"moves and other types alone do nothing", {{18, 1, 1}, {34, 2, 2}, {99, 3, 3}}, {}},
        {"orientation reports", {{0, 1, 0}, {16, 4, 4}, {17, 4, 4}}, {"rotation 1 false", "release 4,4 4,4"}},
    };
    // Each case gets a new queue and application from loop, so no open press carries over to the
    // next.
    for (const auto &c : cases)
        EXPECT_EQ(loop(c.steps, false), c.calls) << c.what;
}

TEST(EventLoop, EndsByTheHostOrTheExitButtonAndSaysWhich)
{
    for (const bool exitButton : {false, true}) {
        // A new capture for each ending, so the text searched below comes from this run alone.
        CapturedStderr err;
        LoopEnd end{};
        // One orientation report of 3 goes first, to show that it is logged as well as passed on.
        loop({{0, 3, 0}}, exitButton, &end);
        EXPECT_EQ(end, exitButton ? LoopEnd::ExitButton : LoopEnd::Terminated);
        const std::string text = err.text();
        EXPECT_NE(text.find(" orientation report: 3\n"), std::string::npos) << text;
        // The expected line differs with the ending, so the log has to agree with the value
        // returned.
        EXPECT_NE(text.find(exitButton ? " exit button\n" : " terminated by the host\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace newsleaf
