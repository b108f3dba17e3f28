#include "veskmail/base/time.h"

#include <chrono>
#include <ctime>

namespace vesk::base {

namespace {

using namespace std::chrono;

std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    return sys_days(year{y} / month{m} / day{d}).time_since_epoch().count();
}

void appendDigits(std::string &out, long value, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out += buf[--n];
}

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool number(int digits, int &out) {
        if (i + digits > s.size())
            return false;
        int v = 0;
        for (int k = 0; k < digits; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        out = v;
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
};

}  // namespace

Time Time::now() {
    auto since = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - secs);
    std::time_t t = secs.count();
    std::tm local{};
    localtime_r(&t, &local);
    return fromUnix(secs.count(), static_cast<std::int32_t>(nanos.count()), static_cast<std::int32_t>(local.tm_gmtoff));
}

Time Time::fromUnix(std::int64_t seconds, std::int32_t nanos, std::int32_t offsetSeconds) {
    Time t;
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
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    std::int64_t secOfDay = local - days * 86400;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    std::string out;
    out.reserve(35);
    appendDigits(out, static_cast<int>(ymd.year()), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out += 'T';
    appendDigits(out, static_cast<long>(secOfDay / 3600), 2);
    out += ':';
    appendDigits(out, static_cast<long>(secOfDay / 60 % 60), 2);
    out += ':';
    appendDigits(out, static_cast<long>(secOfDay % 60), 2);
    if (nanos_ != 0) {
        std::string fraction;
        appendDigits(fraction, nanos_, 9);
        while (fraction.back() == '0')
            fraction.pop_back();
        out += '.';
        out += fraction;
    }
    if (offset_ == 0) {
        out += 'Z';
    } else {
        int off = offset_;
        out += off < 0 ? '-' : '+';
        if (off < 0)
            off = -off;
        appendDigits(out, off / 3600, 2);
        out += ':';
        appendDigits(out, off / 60 % 60, 2);
    }
    return out;
}

Result<Time> Time::parse(std::string_view text) {
    auto bad = [&] { return Error::other("bad time \"" + std::string(text) + "\" (want RFC 3339)"); };
    Cursor c{text};
    int y, mo, d, h, mi, s;
    if (!c.number(4, y) || !c.take('-') || !c.number(2, mo) || !c.take('-') || !c.number(2, d) ||
        !(c.take('T') || c.take('t')) || !c.number(2, h) || !c.take(':') || !c.number(2, mi) || !c.take(':') ||
        !c.number(2, s))
        return bad();
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59)
        return bad();
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return bad();
    std::int32_t nanos = 0;
    if (c.take('.')) {
        int digits = 0;
        while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
            if (digits < 9)
                nanos = nanos * 10 + (text[c.i] - '0');
            ++digits;
            ++c.i;
        }
        if (digits == 0)
            return bad();
        for (int k = digits; k < 9; ++k)
            nanos *= 10;
    }
    int offset = 0;
    if (!(c.take('Z') || c.take('z'))) {
        bool negative = c.take('-');
        if (!negative && !c.take('+'))
            return bad();
        int oh, om;
        if (!c.number(2, oh) || !c.take(':') || !c.number(2, om) || oh > 23 || om > 59)
            return bad();
        offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
    }
    if (c.i != text.size())
        return bad();
    std::int64_t local = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return fromUnix(local - offset, nanos, offset);
}

void to_json(Json &j, const Time &t) { j = t.format(); }

Result<void> readMember(const Json &object, const char *key, Time &out) {
    const Json *v = findMember(object, key);
    if (!v)
        return {};
    const std::string member = std::string("member \"") + key + "\"";
    if (!v->is_string())
        return Error::other(member + " must be an RFC 3339 time, not " + v->type_name());
    auto parsed = Time::parse(v->get_ref<const std::string &>());
    if (!parsed)
        return parsed.error().wrap(member);
    out = *parsed;
    return {};
}

}  // namespace vesk::base
