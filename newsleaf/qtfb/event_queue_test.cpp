// The loop's mailbox: bounded queues that never block the reader, ends that
// come before what is still queued, and a wait for a rotation that leaves
// the rest alone.
#include "newsleaf/qtfb/event_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace newsleaf::qtfb {
namespace {

using Kind = EventQueue::Event::Kind;
using namespace std::chrono_literals;

TEST(EventQueue, FullQueuesDropWhatIsOfferedAndKeepTheOrder)
{
    EventQueue queue;
    // The 65th offer meets a queue at its capacity of 64 and is refused. X carries the index, so
    // the drain below shows that the newest event was dropped and not the oldest.
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(queue.offerInput({16, 0, i, i, 0}), i < 64) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(queue.offerRotation(i), i < 4) << i;
    // Rotations are drained first because next() hands them out ahead of input, although the input
    // was offered earlier.
    for (int i = 0; i < 4; ++i) {
        const auto event = queue.next();
        ASSERT_EQ(event.kind, Kind::Rotation);
        EXPECT_EQ(event.rotation, i);
    }
    for (int i = 0; i < 64; ++i) {
        const auto event = queue.next();
        ASSERT_EQ(event.kind, Kind::Input);
        EXPECT_EQ(event.input.X, i);
    }
    EXPECT_EQ(queue.queuedInputs(), 0u);
}

TEST(EventQueue, AnEndComesBeforeWhatIsQueuedAndStays)
{
    const struct {
        const char *what;
        bool terminate;
        bool exit;
        Kind expected;
    } cases[] = {
        {"terminated", true, false, Kind::Terminated},
        {"exit", false, true, Kind::Exit},
        {"both", true, true, Kind::Terminated},
    };
    // A fresh queue for each case, since an end stays set once it is given.
    for (const auto &c : cases) {
        EventQueue queue;
        queue.offerInput({32, 0, 1, 2, 3});
        queue.offerRotation(1);
        if (c.terminate)
            queue.closeTerminated();
        if (c.exit) {
            queue.closeExit();
            queue.closeExit();
        }
        EXPECT_EQ(queue.next().kind, c.expected) << c.what;
        // The second call gets the same end: it is a state and not an entry to take out, so the
        // queued input and rotation stay behind it.
        EXPECT_EQ(queue.next().kind, c.expected) << c.what;
        EXPECT_EQ(queue.terminated(), c.terminate) << c.what;
    }
}

TEST(EventQueue, WaitingForARotationLeavesInputQueuedAndTimesOut)
{
    EventQueue queue;
    queue.offerInput({16, 0, 5, 6, 0});
    // Queued input does not satisfy this wait, so it runs out its 20 ms and returns nothing.
    EXPECT_FALSE(queue.nextRotation(20ms));
    std::thread reporter([&] {
        std::this_thread::sleep_for(20ms);
        queue.offerRotation(3);
    });
    // Ten seconds is just a ceiling: the offer from the other thread ends the wait. An empty
    // optional compares unequal to 3, so a time-out would fail here.
    EXPECT_EQ(queue.nextRotation(10s), 3);
    reporter.join();
    const auto event = queue.next();
    ASSERT_EQ(event.kind, Kind::Input);
    EXPECT_EQ(event.input, (InputEvent{16, 0, 5, 6, 0}));
}

TEST(EventQueue, NextWakesForAnEndFromAnotherThread)
{
    EventQueue queue;
    std::thread ender([&] {
        std::this_thread::sleep_for(20ms);
        queue.closeTerminated();
    });
    EXPECT_EQ(queue.next().kind, Kind::Terminated);
    ender.join();
}

}  // namespace
}  // namespace newsleaf::qtfb
