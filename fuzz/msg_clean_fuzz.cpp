// libFuzzer target: an HTML body through the cleaning for e-ink, the picture
// list, the plain-text reading and the heaviness test.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veskmail/msg/clean.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace vesk::msg;
    static const std::vector<File> files = {
        {"cid:a|a.png", "image/png", 700, "/store/1.files/00-a.png", true},
        {"cid:b|b.pdf", "application/pdf", 700, "/store/1.files/01-b.pdf", true},
    };
    static const std::map<std::string, WebImage> images = {
        {"https://x.example/a.png", {"/cache/a.png", 1200, 800}},
        {"http://x.example/b.png", {"", 0, 0}},
    };
    std::string_view html(reinterpret_cast<const char *>(data), size);
    std::string cleaned = cleanHTMLWeb(html, files, images);
    (void)WebImageURLs(html);
    (void)TextFromHTML(cleaned);
    (void)Heavy(cleaned);
    return 0;
}
