// libFuzzer target: a received message through the whole decoding, with a
// picture lookup that claims the first web picture, and its header block alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veskmail/msg/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char *>(data), size);
    vesk::msg::Fetch fetch = [](const std::vector<std::string> &urls) {
        std::map<std::string, vesk::msg::WebImage> found;
        if (!urls.empty())
            found[urls.front()] = {"/cache/0.png", 1200, 800};
        return found;
    };
    (void)vesk::msg::ParseWeb(raw, "", fetch);
    (void)vesk::msg::Header(raw);
    return 0;
}
