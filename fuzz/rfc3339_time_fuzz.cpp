// RFC 3339 times as the mail engine reads them from its store and its
// peers. Property: a time that reads is written back as text that reads as
// the same instant with the same zone offset, and writes the same again.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto parsed = vesk::base::Time::parse(vesk::fuzz::asText(data, size));
    if (!parsed)
        return 0;
    const std::string text = parsed->format();
    const auto again = vesk::base::Time::parse(text);
    VESK_FUZZ_CHECK(again.ok(), "the written time does not read: " + text);
    VESK_FUZZ_CHECK(*again == *parsed && again->offsetSeconds() == parsed->offsetSeconds(),
                    "the written time reads as another time: " + text);
    VESK_FUZZ_CHECK(again->format() == text, "the time writes differently the second time: " + text);
    return 0;
}
