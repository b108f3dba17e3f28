/*
 * Picks single values out of raw request text and formats a few for responses, using plain
 * functions that share no state. The form and cookie readers cut one item at a time off the front
 * of a string_view until a name matches or nothing is left. Malformed input raises no error: it
 * stays as literal text, is passed over, or ends in an empty result.
 */
#include "veskmail/cmd/vesk-share/request_parts.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vesk::share {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is kept as it stands, so "%4" and "%zz1" come out
// unchanged. In "%334" only "%33" is an escape: 3 * 16 + 3 = 51 is the character 3, and the 4
// follows as plain text.
std::string formDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The result points into the memory of s and must not outlive it. Blank input gives an empty view.
std::string_view trimView(std::string_view s, std::string_view spaces) {
    const size_t a = s.find_first_not_of(spaces);
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(spaces);
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string formValue(std::string_view body, std::string_view key) {
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        const size_t eq = pair.find('=');
        // The name is decoded before it is compared, so "p%69n=7" matches "pin". Without an equals
        // sign eq is npos and the whole pair is the name, which then has an empty value.
        if (formDecode(pair.substr(0, eq)) != key) continue;
        return eq == std::string_view::npos ? std::string{} : formDecode(pair.substr(eq + 1));
    }
    return {};
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const size_t semi = header.find(';');
        const std::string_view item = trimView(header.substr(0, semi), " \t");
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        const size_t eq = item.find('=');
        // An item without an equals sign is passed over, not taken as a cookie with an empty
        // value.
        if (eq == std::string_view::npos || trimView(item.substr(0, eq), " \t") != name) continue;
        std::string_view value = trimView(item.substr(eq + 1), " \t");
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

namespace {
// Fixed English names, because HTTP dates must not follow the locale as strftime names do. The
// order matches tm_wday and tm_mon, which count from zero.
constexpr std::array<const char *, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

std::string httpDate(std::time_t t) {
    std::tm g{};
    gmtime_r(&t, &g);
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[size_t(g.tm_wday)], g.tm_mday,
                  kMonths[size_t(g.tm_mon)], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
    return out;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT" is exactly 29 characters.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
    // Gives -1 when a character isn't a digit, and the range checks below turn that into a
    // refusal. A bad year becomes -1 - 1900 = -1901, which is below 70.
    const auto digits = [&](size_t at, size_t n) -> int {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    std::tm g{};
    g.tm_mday = digits(5, 2);
    g.tm_year = digits(12, 4) - 1900;
    g.tm_hour = digits(17, 2);
    g.tm_min = digits(20, 2);
    g.tm_sec = digits(23, 2);
    g.tm_mon = -1;
    for (size_t m = 0; m < kMonths.size(); ++m)
        if (text.substr(8, 3) == kMonths[m]) g.tm_mon = int(m);
    // Years count from 1900, so 70 makes 1970 the earliest year taken. Second 60 is let through
    // for leap seconds.
    if (g.tm_mday < 1 || g.tm_mday > 31 || g.tm_year < 70 || g.tm_mon < 0 || g.tm_hour < 0 || g.tm_hour > 23 ||
        g.tm_min < 0 || g.tm_min > 59 || g.tm_sec < 0 || g.tm_sec > 60 || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    // timegm reads the fields as UTC, so the time zone of the device has no effect; mktime would
    // shift the result.
    return timegm(&g);
}

bool originAllowed(std::string_view origin, std::string_view host) {
    if (origin.empty() || origin == "null") return true;
    const std::string tail = "://" + std::string(host);
    return origin.size() >= tail.size() && origin.substr(origin.size() - tail.size()) == tail;
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string trimSpaces(std::string_view text) { return std::string(trimView(text, " \t\r\n\v\f")); }

}  // namespace vesk::share
