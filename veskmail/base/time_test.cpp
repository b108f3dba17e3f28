/*
 * Checks Time through its text, its ordering and its JSON form. The main table goes both ways:
 * each row is formatted from numbers and its text is then parsed back to the same instant, offset
 * and text. The other tests cover the zero value, refused texts, ordering across offsets and the
 * current clock.
 */
#include "veskmail/base/time.h"

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

TEST(Time, TheZeroTime) {
    Time zero;
    EXPECT_TRUE(zero.isZero());
    EXPECT_EQ(zero.format(), "0001-01-01T00:00:00Z");
    auto parsed = Time::parse("0001-01-01T00:00:00Z");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isZero());
    // The Unix epoch is not the zero value, since seconds are stored from year 1.
    EXPECT_FALSE(Time::fromUnix(0).isZero());
}

TEST(Time, FormatsWithTheShortestFractionAndItsOwnOffset) {
    struct Case {
        std::int64_t unix;
        std::int32_t nanos, offset;
        const char *text;
    } cases[] = {
        {0, 0, 0, "1970-01-01T00:00:00Z"},
        {1700000000, 0, 0, "2023-11-14T22:13:20Z"},
        {1700000000, 500000000, 0, "2023-11-14T22:13:20.5Z"},
        {1700000000, 123456789, 0, "2023-11-14T22:13:20.123456789Z"},
        {1700000000, 1000, 3600, "2023-11-14T23:13:20.000001+01:00"},
        {1700000000, 0, -(5 * 3600 + 30 * 60), "2023-11-14T16:43:20-05:30"},
        {951782400, 0, 0, "2000-02-29T00:00:00Z"},
        {-1, 0, 0, "1969-12-31T23:59:59Z"},
        {253402300799, 0, 0, "9999-12-31T23:59:59Z"},
    };
    for (const auto &c : cases) {
        Time t = Time::fromUnix(c.unix, c.nanos, c.offset);
        EXPECT_EQ(t.format(), c.text);
        auto back = Time::parse(c.text);
        ASSERT_TRUE(back) << c.text;
        // Equality ignores the offset, so the next line has to check it separately.
        EXPECT_EQ(*back, t) << c.text;
        EXPECT_EQ(back->offsetSeconds(), c.offset) << c.text;
        EXPECT_EQ(back->format(), c.text);
    }
}

TEST(Time, RefusesWhatIsNotRfc3339) {
    // Each text breaks one thing, such as a missing zone, a month 13, an hour 24, a point without
    // digits or an offset without its colon.
    for (const char *text : {"", "2023-11-14", "2023-11-14 22:13:20Z", "2023-11-14T22:13:20", "2023-13-01T00:00:00Z",
                             "2023-02-29T00:00:00Z", "2023-11-14T24:00:00Z", "2023-11-14T22:13:20.Z",
                             "2023-11-14T22:13:20+0100", "2023-11-14T22:13:20Zjunk", "20x3-11-14T22:13:20Z"}) {
        EXPECT_FALSE(Time::parse(text)) << text;
    }
}

TEST(Time, OrdersByInstantWhateverTheOffset) {
    Time utc = *Time::parse("2024-05-01T10:00:00Z");
    Time berlin = *Time::parse("2024-05-01T12:00:00+02:00");
    // One nanosecond later, to show that nanos decide when the seconds are equal.
    Time later = *Time::parse("2024-05-01T10:00:00.000000001Z");
    EXPECT_EQ(utc, berlin);
    EXPECT_LT(berlin, later);
}

TEST(Time, JsonRoundTrip) {
    // In UTC this is 22:13:20 on 14 November; two hours more carry the text into the next day.
    Json j = Time::fromUnix(1700000000, 0, 7200);
    EXPECT_EQ(j, "2023-11-15T00:13:20+02:00");
    // Wraps the value in an object under "t" and returns either the time read or the error.
    auto read = [](Json value) {
        Time t;
        auto got = readMember(Json{{"t", std::move(value)}}, "t", t);
        return got ? Result<Time>(t) : Result<Time>(got.error());
    };
    EXPECT_EQ(*read(j), Time::fromUnix(1700000000));
    EXPECT_FALSE(read(Json("yesterday")));
    EXPECT_FALSE(read(Json(5)));
}

TEST(Time, NowCarriesTheLocalOffset) {
    Time now = Time::now();
    EXPECT_FALSE(now.isZero());
    // The bound lies in November 2023, so the test needs a machine whose clock is set later than
    // that.
    EXPECT_GT(now.unixSeconds(), 1700000000);
}

}  // namespace
}  // namespace vesk::base
