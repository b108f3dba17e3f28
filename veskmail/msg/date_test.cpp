/*
 * Checks parseDate through the formatted result, which shows the instant and the zone in one
 * string. One table holds both the forms that must read and those that must not; a second test
 * looks at the numbers behind the text.
 */
#include "veskmail/msg/date.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

// The refused rows mostly change one part of a date that reads, so a failure points at the check
// for that part.
TEST(Date, ReadsTheRfcFormAndItsObsoleteForms) {
    const struct {
        std::string text, want;  // want empty: does not read
    } cases[] = {
        {"Tue, 5 Mar 2024 09:30:15 +0100", "2024-03-05T09:30:15+01:00"},
        {"5 Mar 2024 09:30:15 +0000", "2024-03-05T09:30:15Z"},
        {"Tue, 05 Mar 2024 09:30 -0530", "2024-03-05T09:30:00-05:30"},
        {"Tue,5 Mar 2024 09:30:15 +0100", "2024-03-05T09:30:15+01:00"},
        {"Tuesday, 5 March 2024 09:30:15 +0100", "2024-03-05T09:30:15+01:00"},
        {"Tue, 5 Mar 2024 09:30:15 +0100 (CET)", "2024-03-05T09:30:15+01:00"},
        {"Tue, 5 Mar 2024 09:30:15 GMT", "2024-03-05T09:30:15Z"},
        {"Tue, 5 Mar 2024 09:30:15 UT", "2024-03-05T09:30:15Z"},
        {"Tue, 5 Mar 2024 09:30:15 EST", "2024-03-05T09:30:15-05:00"},
        {"Tue, 5 Mar 2024 09:30:15 PDT", "2024-03-05T09:30:15-07:00"},
        {"Tue, 5 Mar 2024 09:30:15 XYZ", "2024-03-05T09:30:15Z"},  // unknown zone names mean no offset
        {"Tue, 5 Mar 24 09:30:15 +0100", "2024-03-05T09:30:15+01:00"},
        {"Fri, 5 Mar 99 09:30:15 +0100", "1999-03-05T09:30:15+01:00"},
        {"5 mar 2024 9:30:15 +0100", "2024-03-05T09:30:15+01:00"},
        {"(sent) 29 Feb 2024 23:59:59 -1200", "2024-02-29T23:59:59-12:00"},
        {"Tue, 5 Mar 2024 09:30:15 +0100 extra words", "2024-03-05T09:30:15+01:00"},
        {"", ""},
        {"yesterday", ""},
        {"Tue, 5 Mar 2024 09:30:15", ""},        // no zone
        {"Tue, 30 Feb 2024 09:30:15 +0100", ""}, // no such day
        {"Tue, 5 Foo 2024 09:30:15 +0100", ""},
        {"Tue, 5 Mar 2024 24:00:00 +0100", ""},
        {"Tue, 5 Mar 2024 09:60:00 +0100", ""},
        {"Tue, 5 Mar 2024 09:30:15 +2400", ""},
        {"Tue, 5 Mar 2024 09:30:15 +01", ""},
        {"Tue, 5 Mar 0000 09:30:15 +0100", ""},
        {"Tue, 5 Mar 20245 09:30:15 +0100", ""},
        {"2024-03-05T09:30:15Z", ""},
    };
    for (const auto &c : cases) {
        auto t = parseDate(c.text);
        // An unread date is turned into the empty string, which no formatted date equals, so one
        // comparison serves both kinds of row.
        EXPECT_EQ(t ? t->format() : "", c.want) << c.text;
    }
}

TEST(Date, KeepsTheInstantAndTheOffset) {
    auto a = parseDate("Tue, 5 Mar 2024 09:30:15 +0100");
    auto b = parseDate("Tue, 5 Mar 2024 08:30:15 +0000");
    ASSERT_TRUE(a && b);
    // The two dates have different offsets, so equality has to go by the instant alone; the offset
    // is therefore checked separately.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->offsetSeconds(), 3600);
    // 19787 days of 86400 seconds, plus 30615 for 08:30:15 UTC.
    EXPECT_EQ(a->unixSeconds(), 1709627415);
}

}  // namespace
}  // namespace vesk::msg::internal
