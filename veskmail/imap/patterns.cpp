/*
 * Picks single values out of IMAP responses by regular expression: numbers, flags and the arrival
 * date. The numeric readers share one helper, which converts the first match and gives nothing
 * when there is no match or the number does not fit. The date goes through a fixed-column parser
 * and calendar arithmetic to Unix time. Each pattern is built on the first call of its reader and
 * then reused; the readers share no other state.
 */
#include "veskmail/imap/patterns.h"

#include <array>
#include <cstring>

#include "veskmail/base/number.h"

namespace vesk::imap::internal {
namespace {

template <typename T>
std::optional<T> number(std::string_view text, const RE2 &pattern) {
    re2::StringPiece digits;
    if (!RE2::PartialMatch(text, pattern, &digits)) {
        return std::nullopt;
    }
    if constexpr (std::is_signed_v<T>) {
        // Parsed as unsigned and then checked against INT64_MAX, so that the cast cannot turn a
        // huge number negative.
        auto value = base::parseDigits<std::uint64_t>(std::string_view(digits.data(), digits.size()));
        if (!value || *value > std::uint64_t(INT64_MAX)) {
            return std::nullopt;
        }
        return T(*value);
    } else {
        return base::parseDigits<T>(std::string_view(digits.data(), digits.size()));
    }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts a leap day last in its year. For 1970-01-01 the
    // year becomes 1969, era 4, year of era 369, day of year 306, and the result is 584388 +
    // 135080 - 719468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

std::optional<unsigned> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    return base::parseDigits<unsigned>(text.substr(at, count));
}

// " 2-Jan-2026 10:04:05 +0100" (the day padded with a space to two places).
std::optional<base::Time> parseInternalDate(std::string_view text) {
    static constexpr std::array<const char *, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Length and separators are checked first, because the code below reads at fixed columns.
    if (text.size() != 26 || text[2] != '-' || text[6] != '-' || text[11] != ' ' || text[14] != ':' ||
        text[17] != ':' || text[20] != ' ' || (text[21] != '+' && text[21] != '-')) {
        return std::nullopt;
    }
    const auto day = text[0] == ' ' ? digitsAt(text, 1, 1) : digitsAt(text, 0, 2);
    unsigned month = 0;
    while (month < 12 && text.substr(3, 3) != months[month]) {
        ++month;
    }
    const auto year = digitsAt(text, 7, 4);
    const auto hour = digitsAt(text, 12, 2);
    const auto minute = digitsAt(text, 15, 2);
    const auto second = digitsAt(text, 18, 2);
    const auto zoneHours = digitsAt(text, 22, 2);
    const auto zoneMinutes = digitsAt(text, 24, 2);
    // A month of 12 means that no name matched. Second 60 is let through for a leap second.
    if (!day || month == 12 || !year || !hour || !minute || !second || !zoneHours || !zoneMinutes || *day < 1 ||
        *day > 31 || *hour > 23 || *minute > 59 || *second > 60 || *zoneMinutes > 59) {
        return std::nullopt;
    }
    const int offset = (text[21] == '-' ? -1 : 1) * int(*zoneHours * 3600 + *zoneMinutes * 60);
    // The fields are local to the zone, so the offset is subtracted: 10:04:05 +0100 is 09:04:05
    // UTC.
    const std::int64_t local = daysFromCivil(*year, month + 1, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return base::Time::fromUnix(local - offset, 0, offset);
}

}  // namespace

const RE2::Options &latin1() {
    static const RE2::Options options = [] {
        RE2::Options o;
        // RE2 reads text as UTF-8 by default; in Latin-1 each byte is one character, so no byte is
        // malformed.
        o.set_encoding(RE2::Options::EncodingLatin1);
        o.set_log_errors(false);
        return o;
    }();
    return options;
}

std::optional<std::uint32_t> uidOf(std::string_view text) {
    // The \b keeps UID from matching as the tail of a longer word.
    static const RE2 pattern(R"(\bUID (\d+))", latin1());
    return number<std::uint32_t>(text, pattern);
}

std::optional<std::int64_t> sizeOf(std::string_view text) {
    static const RE2 pattern(R"(RFC822\.SIZE (\d+))", latin1());
    return number<std::int64_t>(text, pattern);
}

std::optional<std::uint32_t> validityOf(std::string_view text) {
    static const RE2 pattern(R"(UIDVALIDITY (\d+))", latin1());
    return number<std::uint32_t>(text, pattern);
}

std::optional<std::int64_t> existsOf(std::string_view text) {
    // Anchored, so that the same words further inside a response do not count.
    static const RE2 pattern(R"(^\* (\d+) EXISTS)", latin1());
    return number<std::int64_t>(text, pattern);
}

std::optional<std::string> flagsOf(std::string_view text) {
    // FLAGS () gives an empty string, which is not the same as no value.
    static const RE2 pattern(R"(FLAGS \(([^)]*)\))", latin1());
    std::string flags;
    if (!RE2::PartialMatch(text, pattern, &flags)) {
        return std::nullopt;
    }
    return flags;
}

base::Time internalDateOf(std::string_view text) {
    static const RE2 pattern(R"re(INTERNALDATE "([^"]*)")re", latin1());
    re2::StringPiece date;
    if (!RE2::PartialMatch(text, pattern, &date)) {
        return {};
    }
    return parseInternalDate(std::string_view(date.data(), date.size())).value_or(base::Time());
}

}  // namespace vesk::imap::internal
