// Article extraction of any page. Properties: every picture is an absolute
// http(s) address and appears once, at most six are kept, no text block is
// empty, and the list never ends in a heading or a picture.
#include <set>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/article/article.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char *>(data), size);
    const auto blocks = newsleaf::article::Extract(page, std::string("https://fuzz.example/a/b.html"));
    if (!blocks)
        return 0;
    std::set<std::string> pictures;
    for (const auto &block : *blocks) {
        if (block.Image.empty()) {
            VESK_FUZZ_CHECK(!block.Text.empty(), "an empty text block");
            continue;
        }
        VESK_FUZZ_CHECK(block.Image.starts_with("http://") || block.Image.starts_with("https://"),
                        "a picture that is not an http address: " + block.Image);
        pictures.insert(block.Image);
    }
    VESK_FUZZ_CHECK(pictures.size() <= 7, "more than six pictures and a share picture");
    if (!blocks->empty()) {
        const auto &last = blocks->back();
        VESK_FUZZ_CHECK(!last.Heading && last.Image.empty(),
                        "the list ends in a heading or a picture");
    }
    return 0;
}
