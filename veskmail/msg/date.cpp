/*
 * Turns the text of a date header into an instant plus its zone offset. Comments are blanked
 * first, the rest is split into tokens, and parseDate reads those by position: an optional
 * weekday, then day, month, year, clock and zone. Tokens after the zone are ignored. The first
 * part that does not read ends the parse with nullopt, so there is no partly filled result.
 */
#include "veskmail/msg/date.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "veskmail/base/text.h"

namespace vesk::msg::internal {

namespace {

// Comments become blanks; one that never closes takes the rest.
std::string withoutComments(std::string_view text) {
    std::string out;
    // Comments nest, so a count is needed: only the bracket that brings it back to 0 writes the
    // blank. That blank keeps neighbours apart, so 5(x)Mar becomes 5 Mar.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Inside a comment a backslash takes the next character with it, so an escaped bracket
        // neither opens nor closes.
        if (depth > 0 && c == '\\') {
            ++i;
            continue;
        }
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')' && depth > 0) {
            if (--depth == 0)
                out += ' ';
            continue;
        }
        if (depth == 0)
            out += c;
    }
    return out;
}

// Commas separate like blanks, so "Tue,5 Mar" gives three tokens. The views point into text, which
// must outlive them; parseDate keeps the stripped copy in a local for that reason.
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                                   text[i] == ','))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                                    text[i] == ','))
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Accepts plain digits without a sign. The callers' maximum of 4 digits keeps the sum far from
// overflow. After false, value may be unset or half built and must not be used.
bool digits(std::string_view s, std::size_t min, std::size_t max, int &value) {
    if (s.size() < min || s.size() > max)
        return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Returns 1 to 12, or 0 for an unknown name. Just the three-letter and the full form count, so
// "Sept" is refused.
int monthNumber(std::string_view token) {
    static constexpr std::array<std::string_view, 12> names = {"january", "february", "march",     "april",
                                                               "may",     "june",     "july",      "august",
                                                               "september", "october", "november", "december"};
    std::string lower = base::toLower(token);
    if (lower.size() < 3)
        return 0;
    for (std::size_t m = 0; m < names.size(); ++m)
        if (lower == names[m].substr(0, 3) || lower == names[m])
            return static_cast<int>(m) + 1;
    return 0;
}

bool weekday(std::string_view token) {
    static constexpr std::array<std::string_view, 7> names = {"monday", "tuesday", "wednesday", "thursday",
                                                              "friday", "saturday", "sunday"};
    std::string lower = base::toLower(token);
    for (auto name : names)
        if (lower.size() >= 3 && (lower == name.substr(0, 3) || lower == name))
            return true;
    return false;
}

// "+hhmm" or "-hhmm", or a zone name; unknown names count as no offset, as
// RFC 5322 asks.
std::optional<int> zoneOffset(std::string_view token) {
    if (token.size() == 5 && (token[0] == '+' || token[0] == '-')) {
        int hh, mm;
        if (!digits(token.substr(1, 2), 2, 2, hh) || !digits(token.substr(3, 2), 2, 2, mm) || hh > 23 || mm > 59)
            return std::nullopt;
        // For -0530 this is 5 * 3600 + 30 * 60 = 19800, returned as -19800.
        int offset = hh * 3600 + mm * 60;
        return token[0] == '-' ? -offset : offset;
    }
    // Anything but letters is an error here, which refuses a short offset such as +01 instead of
    // reading it as zero.
    for (char c : token)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, int>, 8> named = {{
        {"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7},
    }};
    std::string lower = base::toLower(token);
    for (auto [name, hours] : named)
        if (lower == name)
            return hours * 3600;
    return 0;
}

}  // namespace

std::optional<base::Time> parseDate(std::string_view text) {
    std::string clean = withoutComments(text);
    auto t = tokens(clean);
    std::size_t k = 0;
    // The weekday is skipped without being compared with the date, so a wrong one does no harm.
    if (k < t.size() && weekday(t[k]))
        ++k;
    // Guards every index up to k + 4 used below.
    if (t.size() < k + 5)
        return std::nullopt;
    int day, year;
    if (!digits(t[k], 1, 2, day))
        return std::nullopt;
    int month = monthNumber(t[k + 1]);
    if (month == 0)
        return std::nullopt;
    std::string_view yearToken = t[k + 2];
    if (!digits(yearToken, 2, 4, year))
        return std::nullopt;
    // 24 becomes 2024, 49 becomes 2049, 50 becomes 1950, and a three-digit 124 becomes 2024.
    if (yearToken.size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearToken.size() == 3)
        year += 1900;
    if (year < 1)
        return std::nullopt;

    std::string_view clock = t[k + 3];
    int hour, minute, second = 0;
    std::size_t colon = clock.find(':');
    if (colon == std::string_view::npos || !digits(clock.substr(0, colon), 1, 2, hour))
        return std::nullopt;
    std::string_view rest = clock.substr(colon + 1);
    std::size_t colon2 = rest.find(':');
    // Without a second colon, colon2 is npos and substr takes all that is left, so 09:30 reads
    // with seconds at 0.
    if (!digits(rest.substr(0, colon2), 2, 2, minute))
        return std::nullopt;
    if (colon2 != std::string_view::npos && !digits(rest.substr(colon2 + 1), 2, 2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    auto offset = zoneOffset(t[k + 4]);
    if (!offset)
        return std::nullopt;

    using namespace std::chrono;
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    // The calendar check catches what the ranges above cannot: 30 February, or 29 February outside
    // a leap year.
    if (!ymd.ok())
        return std::nullopt;
    std::int64_t days = sys_days(ymd).time_since_epoch().count();
    // The offset is subtracted to get from local time to UTC: 09:30:15 at +0100 is 34215 - 3600 =
    // 30615 seconds into the day, or 08:30:15.
    std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - *offset;
    return base::Time::fromUnix(seconds, 0, *offset);
}

}  // namespace vesk::msg::internal
