/*
 * Converts between a count of seconds and nanoseconds with a zone offset and its RFC 3339 text,
 * and carries that text in and out of JSON. Parsing reads fixed-width fields with a cursor, checks
 * their ranges, subtracts the offset and builds the value through fromUnix, which now() uses too.
 * Formatting goes the other way and adds the offset before it splits days from seconds. The stored
 * instant is thus in UTC, and the offset matters only for the text.
 */
#include "veskmail/base/time.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "veskmail/base/number.h"

namespace vesk::base {

namespace {

using namespace std::chrono;

// Days since 1970-01-01, negative before it; the date must be valid already.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    return sys_days(year{y} / month{m} / day{d}).time_since_epoch().count();
}

// Reads the fixed-width fields of the text from left to right.
struct Cursor {
    std::string_view s;
    // Index of the next unread byte; a failed number or take leaves it where it was.
    std::size_t i = 0;
    bool number(std::size_t digits, unsigned &out) {
        if (i + digits > s.size())
            return false;
        auto value = parseDigits<unsigned>(s.substr(i, digits));
        if (!value)
            return false;
        out = *value;
        i += digits;
        return true;
    }
    bool take(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // A fraction of a second: one digit or more, of which the first nine count.
    bool fraction(std::int32_t &nanos) {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        // Nine digits are at most 999999999, which fits the 32-bit result; further digits are
        // consumed but cut off, not rounded.
        const std::size_t digits = std::min<std::size_t>(i - start, 9);
        if (digits == 0)
            return false;
        auto value = parseDigits<unsigned>(s.substr(start, digits));
        nanos = static_cast<std::int32_t>(*value);
        // Scales to nanoseconds: ".5" reads as 5 and is multiplied by ten eight times, giving
        // 500000000.
        for (std::size_t k = digits; k < 9; ++k)
            nanos *= 10;
        return true;
    }
};

}  // namespace

Time Time::now() {
    auto since = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - secs);
    std::time_t t = secs.count();
    std::tm local{};
    // The offset is looked up for this very moment, so it includes daylight saving time if that is
    // in force.
    localtime_r(&t, &local);
    return fromUnix(secs.count(), static_cast<std::int32_t>(nanos.count()), static_cast<std::int32_t>(local.tm_gmtoff));
}

Time Time::fromUnix(std::int64_t seconds, std::int32_t nanos, std::int32_t offsetSeconds) {
    Time t;
    // Brings nanos into 0 to 999999999, which comparison and format rely on. Seconds 0 with nanos
    // -1 become second -1 with 999999999.
    seconds += nanos / 1000000000;
    nanos %= 1000000000;
    if (nanos < 0) {
        nanos += 1000000000;
        --seconds;
    }
    t.seconds_ = seconds + kUnixFromYearOne;
    t.nanos_ = nanos;
    t.offset_ = offsetSeconds;
    return t;
}

std::string Time::format() const {
    std::int64_t local = unixSeconds() + offset_;
    // Rounds down rather than toward zero, so times before 1970 keep a second of the day that is
    // not negative. For local -1 the day is -1 and the second 86399, which is 23:59:59.
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    std::int64_t secOfDay = local - days * 86400;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  secOfDay / 3600, secOfDay / 60 % 60, secOfDay % 60);
    if (nanos_ != 0) {
        std::string fraction = fmt::format("{:09}", nanos_);
        // Stops before the text is empty, because a fraction that is not zero has a digit other
        // than 0. Nanos of 1000 give "000001000", cut to "000001".
        while (fraction.back() == '0')
            fraction.pop_back();
        out += '.';
        out += fraction;
    }
    if (offset_ == 0) {
        out += 'Z';
    } else {
        // The sign is written separately, so hours and minutes come from the magnitude: -19800
        // gives -05:30.
        const int off = offset_ < 0 ? -offset_ : offset_;
        out += fmt::format("{}{:02}:{:02}", offset_ < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    }
    return out;
}

Result<Time> Time::parse(std::string_view text) {
    auto bad = [&] { return Error::other(fmt::format("bad time \"{}\" (want RFC 3339)", text)); };
    Cursor c{text};
    unsigned y, mo, d, h, mi, sec;
    if (!c.number(4, y) || !c.take('-') || !c.number(2, mo) || !c.take('-') || !c.number(2, d) ||
        !(c.take('T') || c.take('t')) || !c.number(2, h) || !c.take(':') || !c.number(2, mi) || !c.take(':') ||
        !c.number(2, sec))
        return bad();
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || sec > 59)
        return bad();
    year_month_day ymd{year{static_cast<int>(y)}, month{mo}, day{d}};
    // Catches days the month does not have, such as 29 February 2023.
    if (!ymd.ok())
        return bad();
    std::int32_t nanos = 0;
    if (c.take('.') && !c.fraction(nanos))
        return bad();
    int offset = 0;
    if (!(c.take('Z') || c.take('z'))) {
        bool negative = c.take('-');
        if (!negative && !c.take('+'))
            return bad();
        unsigned oh, om;
        if (!c.number(2, oh) || !c.take(':') || !c.number(2, om) || oh > 23 || om > 59)
            return bad();
        offset = static_cast<int>(oh * 3600 + om * 60) * (negative ? -1 : 1);
    }
    // Anything left after the zone makes the whole text invalid.
    if (c.i != text.size())
        return bad();
    // The fields are local time, so the offset is taken away: 12:00 at +02:00 is 10:00 UTC.
    std::int64_t local = daysFromCivil(static_cast<int>(y), mo, d) * 86400 + h * 3600 + mi * 60 + sec;
    return fromUnix(local - offset, nanos, offset);
}

void to_json(Json &j, const Time &t) { j = t.format(); }

// If findMember finds nothing, this succeeds and leaves out as it was, so a caller can set a
// default first. On an error out is untouched as well.
Result<void> readMember(const Json &object, const char *key, Time &out) {
    const Json *v = findMember(object, key);
    if (!v)
        return {};
    if (!v->is_string())
        return Error::other(fmt::format("member \"{}\" must be an RFC 3339 time, not {}", key, v->type_name()));
    auto parsed = Time::parse(v->get_ref<const std::string &>());
    if (!parsed)
        return parsed.error().wrap(fmt::format("member \"{}\"", key));
    out = *parsed;
    return {};
}

}  // namespace vesk::base
