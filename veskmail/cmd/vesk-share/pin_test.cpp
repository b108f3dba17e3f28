/*
 * Drives PinGuard with a clock the tests move by hand, so waits of minutes pass at once and their
 * edges can be hit to the millisecond. Each test builds a fresh guard, because the wrong count,
 * the wait and the lock-out live in it. The token and redirect tests need no clock.
 */
#include "veskmail/cmd/vesk-share/pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace vesk::share {
namespace {

using namespace std::chrono_literals;

// guard comes last because its callbacks reach back into now and lockouts through this; the
// fixture therefore has to stay where it was built.
struct Fixture {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000s);
    int lockouts = 0;
    PinGuard guard{"4821", [this] { ++lockouts; }, [this] { return now; }};
};

TEST(CheckPin, FourWrongCostNothingAndTheFifthStartsAWaitEvenTheRightPinMeets) {
    Fixture f;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.guard.checkPIN("0000"), PinResult::Wrong);
    EXPECT_EQ(f.guard.checkPIN("4821"), PinResult::Ok);  // no wait yet, and the count starts again
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.guard.checkPIN("1111"), PinResult::Wrong);
    // The fifth wrong try still answers Wrong; the wait it starts shows only at the next call.
    EXPECT_EQ(f.guard.checkPIN("1111"), PinResult::Wrong);
    EXPECT_EQ(f.guard.checkPIN("4821"), PinResult::Wait);
    f.now += 999ms;
    EXPECT_EQ(f.guard.checkPIN("4821"), PinResult::Wait);
    f.now += 1ms;
    EXPECT_EQ(f.guard.checkPIN("4821"), PinResult::Ok);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.guard.checkPIN("1111"), PinResult::Wrong);
    EXPECT_EQ(f.guard.checkPIN("4821"), PinResult::Ok);
}

TEST(CheckPin, WaitsDoubleUpToAMinute) {
    Fixture f;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(f.guard.checkPIN("x"), PinResult::Wrong);
    // The first entry belongs to the fifth wrong try. The seventh would be 64 s and is cut to 60.
    // Four tries and these nine make 13, well short of the lock-out at 30.
    const std::chrono::seconds waits[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (auto wait : waits) {
        ASSERT_EQ(f.guard.checkPIN("x"), PinResult::Wrong);
        f.now += wait - 1ms;
        EXPECT_EQ(f.guard.checkPIN("x"), PinResult::Wait) << wait.count();
        f.now += 1ms;
    }
}

TEST(CheckPin, TheThirtiethWrongLocksForGoodAndSaysSoOnce) {
    Fixture f;
    for (int i = 1; i < 30; ++i) {
        ASSERT_EQ(f.guard.checkPIN("9"), PinResult::Wrong) << i;
        // Longer than the longest wait, so each try is compared and counted.
        f.now += 61s;
    }
    EXPECT_EQ(f.lockouts, 0);
    EXPECT_EQ(f.guard.checkPIN("9"), PinResult::Locked);
    EXPECT_EQ(f.lockouts, 1);
    f.now += 3600s;
    EXPECT_EQ(f.guard.checkPIN("4821"), PinResult::Locked);
    EXPECT_EQ(f.lockouts, 1);
}

TEST(CheckPin, OnlyTheExactPinOfTheSameLengthIsRight) {
    // The last entry gives its length, or the view would end at the zero byte and equal the right
    // PIN.
    const std::string_view wrong[] = {"482", "48210", "4822", "", "4821 ", std::string_view("4821\0", 5)};
    for (std::string_view typed : wrong) {
        Fixture f;
        EXPECT_EQ(f.guard.checkPIN(typed), PinResult::Wrong) << typed;
    }
}

TEST(Token, IsThirtyTwoHexDigitsAndNewEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string t = makeToken();
        EXPECT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(PinRedirect, NamesThePage) {
    EXPECT_EQ(pinRedirectTarget(PinResult::Ok), "/");
    EXPECT_EQ(pinRedirectTarget(PinResult::Wrong), "/?wrong=1");
    EXPECT_EQ(pinRedirectTarget(PinResult::Wait), "/?wait=1");
    EXPECT_EQ(pinRedirectTarget(PinResult::Locked), "/?locked=1");
}

}  // namespace
}  // namespace vesk::share
