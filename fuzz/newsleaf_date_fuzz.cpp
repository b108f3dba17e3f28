// Feed dates. Property: a date that reads, written back in the RFC 3339
// form, reads as the same instant.
#include <chrono>
#include <cstdio>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/feeds/feeds.h"

// One input is one date text: it is parsed, split into calendar and clock parts, printed and
// parsed again, and a text that does not parse ends the run without a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace std::chrono;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto parsed = newsleaf::feeds::ParseDate(text);
    if (!parsed)
        return 0;
    // Rounding down keeps the time of day from going negative before 1970: one second before the
    // epoch gives day -1 and 23:59:59.
    const auto day = floor<days>(*parsed);
    const year_month_day date(day);
    const hh_mm_ss clock(duration_cast<nanoseconds>(*parsed - day));
    if (int(date.year()) < 1 || int(date.year()) > 9999)
        return 0;
    char written[64];
    // Nine padded digits keep every nanosecond, so 5 ms becomes .005000000.
    std::snprintf(written, sizeof written, "%04d-%02u-%02uT%02d:%02d:%02d.%09lldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()), static_cast<long long>(clock.subseconds().count()));
    const auto again = newsleaf::feeds::ParseDate(written);
    VESK_FUZZ_CHECK(again && *again == *parsed, std::string("a date that does not read back: ") + std::string(text) +
                                                    " written " + written);
    return 0;
}
