/*
 * Parses the date texts of feeds into points in time, in UTC. ParseDate tries the layouts in turn;
 * match walks a Cursor through the text field by field and fills Parts, and the first layout that
 * fits the whole text and gives a valid date decides. Zone letters are resolved only afterwards,
 * because the local zone's abbreviations take part and depend on the date. That step reads the C
 * library's time-zone globals, so the result can vary with the machine's zone.
 */
#include <array>
#include <cctype>
#include <ctime>
#include <initializer_list>

#include "newsleaf/feeds/feeds.h"
#include "newsleaf/feeds/text.h"

namespace newsleaf::feeds {
namespace {

enum class Field {
    Weekday,      // "Thu", any letter case, not checked against the date
    Day2,         // exactly two digits
    Day,          // one or two digits
    Month,        // "Dec", any letter case
    NumericMonth, // two digits
    Year4,
    Year2,        // 69-99 are 19xx, 00-68 are 20xx
    Hour,         // one or two digits
    Minute,
    Second,       // two digits and an optional fraction
    NumericZone,  // +hhmm
    ZoneLetters,  // GMT, EST, Z...
    RfcZone,      // Z or +hh:mm
    Comma,
    Space,
    Colon,
    Dash,
    T,
};

using Layout = std::initializer_list<Field>;
using enum Field;

// Tried from top to bottom. A layout has to account for the whole text, so one without a zone
// field does not accept a text that ends in a zone. The last two have no such field and are read
// as UTC.
const std::array<Layout, 10> kLayouts{{
    {Weekday, Comma, Space, Day2, Space, Month, Space, Year4, Space, Hour, Colon, Minute, Colon, Second, Space, NumericZone},
    {Weekday, Comma, Space, Day2, Space, Month, Space, Year4, Space, Hour, Colon, Minute, Colon, Second, Space, ZoneLetters},
    {Day2, Space, Month, Space, Year2, Space, Hour, Colon, Minute, Space, NumericZone},
    {Day2, Space, Month, Space, Year2, Space, Hour, Colon, Minute, Space, ZoneLetters},
    {Year4, Dash, NumericMonth, Dash, Day2, T, Hour, Colon, Minute, Colon, Second, RfcZone},
    {Weekday, Comma, Space, Day, Space, Month, Space, Year4, Space, Hour, Colon, Minute, Colon, Second, Space, NumericZone},
    {Weekday, Comma, Space, Day, Space, Month, Space, Year4, Space, Hour, Colon, Minute, Colon, Second, Space, ZoneLetters},
    {Day, Space, Month, Space, Year4, Space, Hour, Colon, Minute, Colon, Second, Space, NumericZone},
    {Year4, Dash, NumericMonth, Dash, Day2, T, Hour, Colon, Minute, Colon, Second},
    {Year4, Dash, NumericMonth, Dash, Day2, Space, Hour, Colon, Minute, Colon, Second},
}};

// Lower case, since Cursor::name folds only the text's letters, and in calendar order, since the
// index plus one becomes the month.
constexpr std::array<const char *, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char *, 7> kWeekdays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

struct RfcZoneOffset {
    const char *name;
    int hours;
};
// Hours east of UTC, consulted only after the local zone's own names.
constexpr RfcZoneOffset kRfcZones[] = {{"UT", 0},  {"GMT", 0}, {"UTC", 0}, {"Z", 0},   {"EST", -5}, {"EDT", -4},
                                       {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};

// What one layout has read. A layout fills offsetSeconds or zoneLetters at most, not both; a date
// with neither counts as UTC.
struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::chrono::nanoseconds fraction{0};
    std::optional<int> offsetSeconds;  // nothing: UTC
    std::string zoneLetters;
};

// A reading position over text it does not own. number, name and capitals move only on success;
// signedOffset may stop half-way, which does not matter because match drops the cursor at the
// first field that fails.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ == text_.size(); }
    bool literal(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // min to max decimal digits.
    std::optional<int> number(std::size_t min, std::size_t max)
    {
        std::size_t length = 0;
        int value = 0;
        // Stops at max even if digits follow: number(2, 2) on "2026" takes 20 and leaves 26 for
        // the next field to refuse.
        while (length < max && pos_ + length < text_.size() && std::isdigit(std::uint8_t(text_[pos_ + length]))) {
            value = value * 10 + (text_[pos_ + length] - '0');
            ++length;
        }
        if (length < min)
            return std::nullopt;
        pos_ += length;
        return value;
    }
    template <std::size_t N>
    std::optional<int> name(const std::array<const char *, N> &names)
    {
        if (pos_ + 3 > text_.size())
            return std::nullopt;
        for (std::size_t i = 0; i < N; ++i) {
            bool same = true;
            for (std::size_t k = 0; k < 3; ++k)
                same = same && std::tolower(std::uint8_t(text_[pos_ + k])) == names[i][k];
            if (same) {
                pos_ += 3;
                return int(i);
            }
        }
        return std::nullopt;
    }
    // Gives zero without moving unless a point or comma is followed by a digit, and never an empty
    // optional, so match can dereference the result at once.
    std::optional<std::chrono::nanoseconds> fraction()
    {
        if (pos_ + 1 >= text_.size() || (text_[pos_] != '.' && text_[pos_] != ',') ||
            !std::isdigit(std::uint8_t(text_[pos_ + 1])))
            return std::chrono::nanoseconds{0};
        ++pos_;
        std::int64_t nanos = 0;
        int digits = 0;
        while (pos_ < text_.size() && std::isdigit(std::uint8_t(text_[pos_]))) {
            // Digits beyond the ninth are passed over, not rounded.
            if (digits++ < 9)
                nanos = nanos * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        // Scales up to nanoseconds: ".5" reads 5 and is multiplied by ten eight times, giving
        // 500,000,000.
        for (; digits < 9; ++digits)
            nanos *= 10;
        return std::chrono::nanoseconds{nanos};
    }
    std::optional<std::string> capitals()
    {
        std::size_t length = 0;
        while (pos_ + length < text_.size() && std::isupper(std::uint8_t(text_[pos_ + length])))
            ++length;
        if (length == 0 || length > 5)
            return std::nullopt;
        std::string letters(text_.substr(pos_, length));
        if (length < 3 && letters != "Z" && letters != "UT")
            return std::nullopt;
        pos_ += length;
        return letters;
    }
    // +hhmm, or +hh:mm with the colon.
    std::optional<int> signedOffset(bool colon)
    {
        const bool negative = literal('-');
        if (!negative && !literal('+'))
            return std::nullopt;
        const auto hours = number(2, 2);
        if (!hours || (colon && !literal(':')))
            return std::nullopt;
        const auto minutes = number(2, 2);
        if (!minutes || *hours > 24 || *minutes > 59)
            return std::nullopt;
        // -0530 gives -(5 * 3600 + 30 * 60) = -19800 seconds.
        const int seconds = *hours * 3600 + *minutes * 60;
        return negative ? -seconds : seconds;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads the text by one layout and gives nothing as soon as a field fails. An empty value marks
// the failure; punctuation and zone letters set 1 or 0 merely to say that they matched.
std::optional<Parts> match(std::string_view text, Layout layout)
{
    Cursor cursor(text);
    Parts parts;
    for (Field field : layout) {
        std::optional<int> value;
        switch (field) {
        case Weekday: value = cursor.name(kWeekdays); break;
        case Day2: value = cursor.number(2, 2); parts.day = value.value_or(0); break;
        case Day: value = cursor.number(1, 2); parts.day = value.value_or(0); break;
        case Month: value = cursor.name(kMonths); parts.month = value.value_or(0) + 1; break;
        case NumericMonth: value = cursor.number(2, 2); parts.month = value.value_or(0); break;
        case Year4: value = cursor.number(4, 4); parts.year = value.value_or(0); break;
        case Year2:
            value = cursor.number(2, 2);
            parts.year = value.value_or(0) + (value.value_or(0) >= 69 ? 1900 : 2000);
            break;
        case Hour: value = cursor.number(1, 2); parts.hour = value.value_or(0); break;
        case Minute: value = cursor.number(2, 2); parts.minute = value.value_or(0); break;
        case Second:
            value = cursor.number(2, 2);
            parts.second = value.value_or(0);
            if (value)
                parts.fraction = *cursor.fraction();
            break;
        case NumericZone: value = cursor.signedOffset(false); parts.offsetSeconds = value; break;
        case RfcZone:
            // Z leaves offsetSeconds unset, which ParseDate reads as 0.
            if (cursor.literal('Z')) {
                value = 0;
            } else {
                value = cursor.signedOffset(true);
                parts.offsetSeconds = value;
            }
            break;
        case ZoneLetters:
            if (auto letters = cursor.capitals()) {
                parts.zoneLetters = std::move(*letters);
                value = 0;
            }
            break;
        case Comma: value = cursor.literal(',') ? 1 : std::optional<int>(); break;
        case Space: value = cursor.literal(' ') ? 1 : std::optional<int>(); break;
        case Colon: value = cursor.literal(':') ? 1 : std::optional<int>(); break;
        case Dash: value = cursor.literal('-') ? 1 : std::optional<int>(); break;
        case T: value = cursor.literal('T') ? 1 : std::optional<int>(); break;
        }
        if (!value)
            return std::nullopt;
    }
    // Left-over text refuses the layout, so that a later one may still fit.
    if (!cursor.atEnd())
        return std::nullopt;
    return parts;
}

// The local zone's offset when letters are its abbreviation.
std::optional<int> localOffset(const std::string &letters, std::time_t around)
{
    // First the abbreviation in force at that moment; below, both names of the zone, for a date
    // that carries the summer name in winter or the other way round.
    std::tm local{};
    if (localtime_r(&around, &local) && local.tm_zone && letters == local.tm_zone)
        return int(local.tm_gmtoff);
    tzset();
    for (int dst = 0; dst < 2; ++dst) {
        // timezone counts seconds west of UTC, hence the sign: with 18000 the standard name gives
        // -18000 and the daylight name -18000 + 3600 = -14400.
        if (tzname[dst] && letters == tzname[dst] && (dst == 0 || daylight))
            return int(-timezone + dst * 3600);
    }
    return std::nullopt;
}

// UTC and GMT are fixed, then the local zone goes before the table: CST is +8 hours on a machine
// set to China's time, and -6 hours where the local zone does not use those letters. Unknown
// letters count as UTC.
int zoneOffset(const std::string &letters, std::time_t around)
{
    if (letters == "UTC" || letters == "GMT")
        return 0;
    if (auto local = localOffset(letters, around))
        return *local;
    for (const auto &zone : kRfcZones) {
        if (letters == zone.name)
            return zone.hours * 3600;
    }
    return 0;
}

}  // namespace

std::optional<Time> ParseDate(std::string_view text)
{
    text = internal::trimSpace(text);
    if (text.empty())
        return std::nullopt;
    for (const Layout &layout : kLayouts) {
        auto parts = match(text, layout);
        if (!parts)
            continue;
        const std::chrono::year_month_day date{std::chrono::year{parts->year}, std::chrono::month(unsigned(parts->month)),
                                               std::chrono::day(unsigned(parts->day))};
        // Month 13 or 30 February fits the digits but not the calendar; the remaining layouts then
        // get their turn. A leap second, 60, is refused too.
        if (!date.ok() || parts->hour > 23 || parts->minute > 59 || parts->second > 59)
            continue;
        auto wall = std::chrono::sys_days(date) + std::chrono::hours(parts->hour) +
                    std::chrono::minutes(parts->minute) + std::chrono::seconds(parts->second);
        int offset = parts->offsetSeconds.value_or(0);
        // The wall time stands in for the true moment, which is known only once the offset is.
        if (!parts->zoneLetters.empty())
            offset = zoneOffset(parts->zoneLetters, std::time_t(wall.time_since_epoch().count()));
        // 09:30 at +0200 is 07:30 UTC.
        const auto utc = wall - std::chrono::seconds(offset);
        // The clock spans about 292 years either side of 1970; a date
        // beyond that is as unreadable as a malformed one.
        constexpr auto earliest = std::chrono::floor<std::chrono::seconds>(Time::min()) + std::chrono::seconds(1);
        // The second kept free at either end leaves room for the fraction, which is below one
        // second and is added after the range test.
        constexpr auto latest = std::chrono::floor<std::chrono::seconds>(Time::max()) - std::chrono::seconds(1);
        if (utc < earliest || utc > latest)
            return std::nullopt;
        return std::chrono::time_point_cast<Time::duration>(utc) +
               std::chrono::duration_cast<Time::duration>(parts->fraction);
    }
    return std::nullopt;
}

}  // namespace newsleaf::feeds
