/*
 * Prepares text for drawing and puts times into words. Cleaning and wrapping both read characters
 * through nextChar, so malformed bytes cannot stall them. Wrapping measures with the face it is
 * given and does not clean, so a caller that needs both cleans first. The three date forms share
 * one calendar conversion and differ only in what they print.
 */
#include "newsleaf/ui/text.h"

#include <fmt/format.h>

#include "newsleaf/ui/utf8.h"

namespace newsleaf::ui {
namespace {

constexpr std::string_view kEllipsis = "…";

// Wider than the list in clean: wrap may also break at a no-break space or a line separator.
// Zero-width characters are not spaces here.
bool isSpace(char32_t c)
{
    switch (c) {
    case U' ': case U'\t': case U'\n': case U'\v': case U'\f': case U'\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Copies the original bytes from start to at rather than re-encoding the character, so malformed
// bytes stay as they were. Runs of spaces give no empty words.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        if (isSpace(internal::nextChar(text, at))) {
            if (!word.empty())
                out.push_back(std::move(word));
            // A moved-from string has an unspecified value; clearing makes it usable again.
            word.clear();
        } else {
            word.append(text.substr(start, at - start));
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

}  // namespace

// Spaces are replaced one for one, not merged: dropping a symbol between two spaces leaves both.
std::string clean(std::string_view text, const Face &glyphs)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = internal::nextChar(text, at);
        switch (c) {
        case U'\t': case U'\n': case 0xA0: case 0x2002: case 0x2003: case 0x2009: case 0x202F:
            out += ' ';
            break;
        // Dropped before the glyph test, so they vanish even if the font has a glyph for them.
        case 0xAD: case 0x200B: case 0x200C: case 0x200D: case 0xFEFF:
            break;
        default:
            if (glyphs.hasGlyph(c))
                internal::appendUtf8(out, c);
        }
    }
    return out;
}

std::vector<std::string> wrap(Face &face, std::string_view text, int maxWidth, int maxLines)
{
    std::vector<std::string> lines;
    std::string line;
    for (const std::string &word : words(text)) {
        if (line.empty()) {
            // Taken without measuring, which is how a word wider than the line gets a line of its
            // own.
            line = word;
            continue;
        }
        std::string joined = line + ' ' + word;
        if (face.width(joined) <= maxWidth) {
            line = std::move(joined);
            continue;
        }
        // Reached only when another word is waiting and this is the last line allowed, so text
        // that just fits gets no ellipsis.
        if (maxLines > 0 && int(lines.size()) + 1 == maxLines) {
            // Gives up whole words until the ellipsis fits: "aaaa bbbb" in a width barely over its
            // own becomes "aaaa…". A single word is kept even if it is then too wide.
            while (face.width(line + std::string(kEllipsis)) > maxWidth) {
                const auto space = line.rfind(' ');
                if (space == std::string::npos)
                    break;
                line.resize(space);
            }
            while (!line.empty() && std::string_view(" ,;:").find(line.back()) != std::string_view::npos)
                line.pop_back();
            lines.push_back(line + std::string(kEllipsis));
            return lines;
        }
        lines.push_back(std::move(line));
        line = word;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// Units are cut, not rounded: 119 minutes is "1h ago" and 50 hours is "2d ago". A time in the
// future gives a negative difference and reads "just now".
std::string Ago(Time time, Time now)
{
    using namespace std::chrono;
    const auto d = now - time;
    if (d < minutes(2))
        return "just now";
    if (d < minutes(60))
        return fmt::format("{} min ago", duration_cast<minutes>(d).count());
    if (d < hours(24))
        return fmt::format("{}h ago", duration_cast<hours>(d).count());
    if (d < hours(48))
        return "yesterday";
    return fmt::format("{}d ago", duration_cast<hours>(d).count() / 24);
}

namespace {

// Indexed by c_encoding(), where Sunday is 0; months count from 1, hence the minus 1 in calendar.
constexpr const char *kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char *kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

struct Calendar {
    std::string_view weekday, month;
    unsigned day;
    int year;
};

Calendar calendar(ZonedTime time)
{
    using namespace std::chrono;
    // The offset goes in before cutting to the day: 23:30 on December 31 with one hour added is
    // January 1 of the next year. floor also rounds times before 1970 down to their own day.
    const auto local = floor<days>(time.at + time.offset);
    const year_month_day date{local};
    return {kWeekdays[weekday(local).c_encoding()], kMonths[unsigned(date.month()) - 1], unsigned(date.day()),
            int(date.year())};
}

}  // namespace

std::string longDate(ZonedTime time)
{
    const Calendar c = calendar(time);
    return fmt::format("{}, {} {}, {}", c.weekday, c.month, c.day, c.year);
}

std::string shortDate(ZonedTime time)
{
    const Calendar c = calendar(time);
    return fmt::format("{}, {} {}", c.weekday.substr(0, 3), c.month.substr(0, 3), c.day);
}

std::string monthDay(ZonedTime time)
{
    const Calendar c = calendar(time);
    return fmt::format("{} {}", c.month.substr(0, 3), c.day);
}

}  // namespace newsleaf::ui
