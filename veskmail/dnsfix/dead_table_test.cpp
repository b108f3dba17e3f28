/*
 * Tests the dead table against a clock that moves only when a test advances it, so expiry is
 * checked to the millisecond without sleeping. The cases cover expiry, renewal, the fallback when
 * no server is alive, and the agreement of order() with repeated picks.
 */
#include "veskmail/dnsfix/dead_table.h"

#include <gtest/gtest.h>

namespace vesk::dnsfix {
namespace {

using namespace std::chrono_literals;
using List = std::vector<std::string>;

struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    DeadTable::Clock clock() {
        // Captures this, so the FakeClock must outlive the table; each test therefore declares it
        // first.
        return [this] { return now; };
    }
};

const List two{"192.0.2.1:53", "192.0.2.2:53"};

TEST(DeadTable, ADeadServerIsSkippedForTwoMinutes) {
    FakeClock time;
    DeadTable table(time.clock());
    EXPECT_EQ(table.pick(two, {}), "192.0.2.1:53");
    table.markDead("192.0.2.1:53");
    EXPECT_EQ(table.pick(two, {}), "192.0.2.2:53");
    time.now += 120s;  // dead until exactly now: not yet alive
    EXPECT_EQ(table.pick(two, {}), "192.0.2.2:53");
    time.now += 1ms;
    EXPECT_EQ(table.pick(two, {}), "192.0.2.1:53");
}

TEST(DeadTable, MarkingAgainExtendsTheTime) {
    FakeClock time;
    DeadTable table(time.clock());
    table.markDead("192.0.2.1:53");
    time.now += 100s;
    table.markDead("192.0.2.1:53");
    time.now += 100s;
    // The second mark at 100 s set the deadline to 220 s, so at 200 s the server is still dead;
    // the first mark alone would have run out after 120 s.
    EXPECT_TRUE(table.isDead("192.0.2.1:53"));
    EXPECT_EQ(table.pick(two, {}), "192.0.2.2:53");
}

TEST(DeadTable, DeadServersAreStillTriedInOrderWhenNoneIsAlive) {
    FakeClock time;
    DeadTable table(time.clock());
    table.markDead("192.0.2.2:53");
    // Marked in the reverse of list order, to show that the list decides and not the time of
    // failure.
    table.markDead("192.0.2.1:53");
    EXPECT_EQ(table.pick(two, {}), "192.0.2.1:53");
    EXPECT_EQ(table.pick(two, {"192.0.2.1:53"}), "192.0.2.2:53");
    EXPECT_EQ(table.pick(two, {"192.0.2.1:53", "192.0.2.2:53"}), std::nullopt);
    EXPECT_EQ(table.pick({}, {}), std::nullopt);
}

TEST(DeadTable, OrderPutsLiveServersFirstInListOrder) {
    FakeClock time;
    DeadTable table(time.clock());
    const List four{"a:53", "b:53", "c:53", "d:53"};
    table.markDead("c:53");
    table.markDead("a:53");
    EXPECT_EQ(table.order(four), (List{"b:53", "d:53", "a:53", "c:53"}));
    // The order is what successive picks would give.
    std::set<std::string> tried;
    List picked;
    while (auto next = table.pick(four, tried)) {
        picked.push_back(*next);
        tried.insert(*next);
    }
    EXPECT_EQ(picked, table.order(four));
}

}  // namespace
}  // namespace vesk::dnsfix
