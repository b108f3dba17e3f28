#pragma once
// A point in time that keeps the zone offset it was read or made with, so a
// message's Date is written back with the sender's own offset. Its text is
// RFC 3339 with as many fraction digits as needed; the zero value is the
// start of year 1 in UTC, written "0001-01-01T00:00:00Z".

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::base {

class Time {
public:
    Time() = default;

    // Now, with the local zone's offset.
    static Time now();
    static Time fromUnix(std::int64_t seconds, std::int32_t nanos = 0, std::int32_t offsetSeconds = 0);
    static Result<Time> parse(std::string_view text);

    std::string format() const;

    bool isZero() const { return seconds_ == 0 && nanos_ == 0; }
    std::int64_t unixSeconds() const { return seconds_ - kUnixFromYearOne; }
    std::int32_t nanos() const { return nanos_; }
    std::int32_t offsetSeconds() const { return offset_; }

    // Ordered and equal by the instant alone, whatever the offsets.
    friend bool operator==(const Time &a, const Time &b) { return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_; }
    friend std::strong_ordering operator<=>(const Time &a, const Time &b) {
        if (auto c = a.seconds_ <=> b.seconds_; c != 0)
            return c;
        return a.nanos_ <=> b.nanos_;
    }

private:
    static constexpr std::int64_t kUnixFromYearOne = 62135596800;

    std::int64_t seconds_ = 0;  // since 0001-01-01T00:00:00Z
    std::int32_t nanos_ = 0;
    std::int32_t offset_ = 0;
};

void to_json(Json &j, const Time &t);
// A member holding an RFC 3339 text, read as readMember of json.h reads.
Result<void> readMember(const Json &object, const char *key, Time &out);

}  // namespace vesk::base
