/*
 * Drives the viewer queues from a single thread, with zero time-outs so that next returns at once,
 * and checks when a resync is asked for and what ends it.
 */
#include "veskmail/cmd/vesk-share/viewers.h"

#include <gtest/gtest.h>

namespace vesk::share {
namespace {

using namespace std::chrono_literals;

Packet bytes(const std::string &s) { return std::make_shared<const std::string>(s); }

TEST(Viewers, AnOverflowingQueueIsAnsweredByOneWholeFrame) {
    std::vector<size_t> counts;
    Viewers viewers(Geometry{64, 32}, [&](size_t n) { counts.push_back(n); }, 4);
    auto v = viewers.join();
    EXPECT_FALSE(viewers.wholeFrame(*v)) << "no picture yet";
    const std::vector<uint8_t> frame(64 * 32 * 2, 0xFF);
    viewers.publish(frame, {bytes("1"), bytes("2"), bytes("3")});
    EXPECT_FALSE(viewers.needsResync(*v));
    EXPECT_EQ(**v->next(0ms), "1");
    // 2 and 3 are still queued, so with a capacity of 4 the queue takes 4 and 5 and refuses 6 and
    // 7.
    viewers.publish(frame, {bytes("4"), bytes("5"), bytes("6"), bytes("7")});
    EXPECT_TRUE(viewers.needsResync(*v));
    const auto whole = viewers.wholeFrame(*v);
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)->substr(4, 4), std::string("\0\x40\0\x20", 4));  // 64 × 32
    EXPECT_FALSE(viewers.needsResync(*v));
    EXPECT_FALSE(v->next(0ms)) << "the stale packets are gone";
    viewers.leave(v);
    EXPECT_EQ(counts, (std::vector<size_t>{1, 0}));
}

TEST(Viewers, ASlowViewerDoesNotHoldBackAnother) {
    Viewers viewers(Geometry{32, 32}, [](size_t) {}, 2);
    auto slow = viewers.join();
    auto quick = viewers.join();
    const std::vector<uint8_t> frame(32 * 32 * 2, 0);
    // A new viewer starts with resync set; clearing it here means the checks at the end show only
    // what publish did.
    viewers.wholeFrame(*slow);
    viewers.wholeFrame(*quick);
    for (int i = 0; i < 5; ++i) {
        viewers.publish(frame, {bytes(std::to_string(i))});
        EXPECT_EQ(**quick->next(0ms), std::to_string(i));
    }
    // With a capacity of 2, slow keeps 0 and 1 and refuses 2, 3 and 4, while quick is emptied in
    // each round.
    EXPECT_TRUE(viewers.needsResync(*slow));
    EXPECT_FALSE(viewers.needsResync(*quick));
}

}  // namespace
}  // namespace vesk::share
