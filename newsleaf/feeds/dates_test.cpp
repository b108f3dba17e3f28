// The ten date forms, in their order, with the zone rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "newsleaf/feeds/feeds.h"
#include "testing/test_support.h"

namespace newsleaf::feeds {
namespace {

using namespace std::chrono;

// Seconds since the epoch, plus nanoseconds: what each text must give.
Time at(int y, int mo, int d, int h, int mi, int s, long nanos = 0)
{
    // sys_days counts in UTC, so the expected values do not move with the zone under test. The
    // nanoseconds are cast apart because the clock's own tick may be coarser.
    return time_point_cast<Time::duration>(sys_days(year{y} / mo / d) + hours(h) + minutes(mi) + seconds(s)) +
           duration_cast<Time::duration>(nanoseconds(nanos));
}

// Pins the process's local zone for one scope.
class ScopedZone {
public:
    // env_ is built before this body runs, so tzset() loads the zone data from the new TZ.
    explicit ScopedZone(const char *zone) : env_("TZ", zone) { tzset(); }
    ~ScopedZone() { tzset(); }

private:
    vesk::testing::ScopedEnv env_;
};

// An empty expected means that the text has to be refused.
struct DateCase {
    const char *text;
    std::optional<Time> expected;
};

void check(const std::vector<DateCase> &cases)
{
    for (const auto &c : cases) {
        const auto parsed = ParseDate(c.text);
        // Both sides must agree on success before either is read: past this line, a parsed date
        // implies an expected one. A disagreement returns from check(), so later rows are not
        // tried.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(duration_cast<nanoseconds>(parsed->time_since_epoch()).count(),
                      duration_cast<nanoseconds>(c.expected->time_since_epoch()).count())
                << c.text;
        }
    }
}

TEST(ParseDate, EachFormAndWhatFailsIt)
{
    // With the local zone at UTC, a text without a zone gives the same instant whether taken as
    // local or as UTC, so these rows do not tell the two readings apart.
    ScopedZone zone("UTC0");
    // An offset is subtracted: 09:30 +0100 is 08:30 UTC and 09:30 -05:30 is 15:00. Two-digit years
    // turn at 69, so 68 is 2068 and 69 is 1969. Month names match in any case, but a lower-case
    // gmt is refused. A clock counting nanoseconds in 64 bits ends in 2262, so 2200 passes and
    // 2395 fails.
    check({
        {"Thu, 17 Dec 2026 09:30:00 +0100", at(2026, 12, 17, 8, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 GMT", at(2026, 12, 17, 9, 30, 0)},
        {"17 Dec 26 09:30 +0100", at(2026, 12, 17, 8, 30, 0)},
        {"17 Dec 99 09:30 GMT", at(1999, 12, 17, 9, 30, 0)},
        {"17 Dec 68 09:30 -0000", at(2068, 12, 17, 9, 30, 0)},
        {"17 Dec 69 09:30 +0000", at(1969, 12, 17, 9, 30, 0)},
        {"2026-12-17T09:30:00Z", at(2026, 12, 17, 9, 30, 0)},
        {"2026-12-17T09:30:00-05:30", at(2026, 12, 17, 15, 0, 0)},
        {"Thu, 7 Dec 2026 09:30:00 +0100", at(2026, 12, 7, 8, 30, 0)},
        {"Thu, 7 Dec 2026 09:30:00 UTC", at(2026, 12, 7, 9, 30, 0)},
        {"7 Dec 2026 09:30:00 +0100", at(2026, 12, 7, 8, 30, 0)},
        {"2026-12-17T09:30:00", at(2026, 12, 17, 9, 30, 0)},
        {"2026-12-17 09:30:00", at(2026, 12, 17, 9, 30, 0)},
        // Names in any case, the weekday unchecked, fractions, surrounding blanks.
        {"  mon, 17 DEC 2026 09:30:00 +0000\n", at(2026, 12, 17, 9, 30, 0)},
        {"2026-12-17T09:30:00.250Z", at(2026, 12, 17, 9, 30, 0, 250000000)},
        {"Thu, 17 Dec 2026 09:30:00.5 +0000", at(2026, 12, 17, 9, 30, 0, 500000000)},
        {"2026-12-17 09:30:00.123456789", at(2026, 12, 17, 9, 30, 0, 123456789)},
        // Leftovers, bad ranges and broken forms fail.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Thu, 17 Dec 2026 09:30:00 +0100 extra", std::nullopt},
        {"2026-02-30T09:30:00Z", std::nullopt},
        {"2026-12-17T24:30:00Z", std::nullopt},
        {"Thu, 17 Foo 2026 09:30:00 GMT", std::nullopt},
        {"17 Dec 2026", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-12-17T09:30Z", std::nullopt},
        {"Thu, 17 Dec 2026 09:30:00 gmt", std::nullopt},
        // Beyond what the clock can hold.
        {"Thu, 17 Dec 4052 09:30:00 +0000", std::nullopt},
        {"0001-01-01T00:00:00Z", std::nullopt},
        {"Thu, 7 Dec 2395 09:30:00 EST", std::nullopt},
        {"2200-01-01T00:00:00Z", at(2200, 1, 1, 0, 0, 0)},
    });
}

TEST(ParseDate, ZoneLettersGetTheirOffsets)
{
    // EST lies five hours behind UTC, so 09:30 becomes 14:30. CEST counts as zero here because the
    // pinned zone does not use that name; the next test gives it two hours.
    ScopedZone zone("UTC0");
    check({
        {"Thu, 17 Dec 2026 09:30:00 UT", at(2026, 12, 17, 9, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 Z", at(2026, 12, 17, 9, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 EST", at(2026, 12, 17, 14, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 EDT", at(2026, 12, 17, 13, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 CST", at(2026, 12, 17, 15, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 CDT", at(2026, 12, 17, 14, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 MST", at(2026, 12, 17, 16, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 MDT", at(2026, 12, 17, 15, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 PST", at(2026, 12, 17, 17, 30, 0)},
        {"17 Dec 26 09:30 PDT", at(2026, 12, 17, 16, 30, 0)},
        // Letters with no defined offset count as zero.
        {"Thu, 17 Dec 2026 09:30:00 CEST", at(2026, 12, 17, 9, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 XYZ", at(2026, 12, 17, 9, 30, 0)},
    });
}

TEST(ParseDate, TheLocalZonesAbbreviationKeepsTheLocalOffset)
{
    // POSIX zone strings reverse the sign: CET-1 is one hour ahead of UTC. Summer time runs from
    // the last Sunday of March to the last Sunday of October, so 09:30 CEST in July is 07:30 UTC.
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    check({
        {"Thu, 17 Dec 2026 09:30:00 CET", at(2026, 12, 17, 8, 30, 0)},
        {"Fri, 17 Jul 2026 09:30:00 CEST", at(2026, 7, 17, 7, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 EST", at(2026, 12, 17, 14, 30, 0)},
        {"Thu, 17 Dec 2026 09:30:00 GMT", at(2026, 12, 17, 9, 30, 0)},
    });
}

}  // namespace
}  // namespace newsleaf::feeds
