// Feed documents as newsleaf reads them. Properties: every item kept has a
// title, a link that begins with "http", a summary of at most 320 characters
// and an ellipsis, and the source it was read for; a failure has a text.
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/feeds/feeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view document(reinterpret_cast<const char *>(data), size);
    const auto items = newsleaf::feeds::Parse(document, "Fuzz");
    if (!items) {
        VESK_FUZZ_CHECK(!items.error().message().empty(), "an error without a text");
        return 0;
    }
    VESK_FUZZ_CHECK(!items->empty(), "success without items");
    for (const auto &item : *items) {
        VESK_FUZZ_CHECK(item.Source == "Fuzz", "another source: " + item.Source);
        VESK_FUZZ_CHECK(!item.Title.empty(), "an item without a title");
        VESK_FUZZ_CHECK(item.Link.size() > 3 && item.Link.starts_with("http"), "a link that is no web address: " + item.Link);
        std::size_t characters = 0;
        for (char c : item.Summary)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        VESK_FUZZ_CHECK(characters <= 321, "a summary too long: " + item.Summary);
        VESK_FUZZ_CHECK(item.Image.empty() || item.Image.starts_with("http"), "a picture that is no web address: " + item.Image);
    }
    return 0;
}
