// The request parts the screen-sharing server reads itself: the login form,
// the Cookie header, If-Modified-Since, the Origin rule, and the file name
// of a download. Properties: a parsed date writes back as the same time, a
// cleaned file name holds nothing that could end or add a header, and an
// Origin is accepted only when it names exactly the host.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/cmd/vesk-share/backups.h"
#include "veskmail/cmd/vesk-share/request_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text = vesk::fuzz::asText(data, size);
    (void)vesk::share::formValue(text, "pin");
    (void)vesk::share::cookieValue(text, "vkshare");
    if (const auto t = vesk::share::parseHttpDate(text)) {
        if (vesk::share::parseHttpDate(vesk::share::httpDate(*t)) != t)
            vesk::fuzz::fail(__FILE__, __LINE__, "a parsed date does not read back as the same time");
    }
    for (unsigned char c : vesk::share::attachmentName(std::string(text)))
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F)
            vesk::fuzz::fail(__FILE__, __LINE__, "a cleaned file name still holds a quote, backslash or control byte");
    const size_t newline = text.find('\n');
    if (newline != std::string_view::npos) {
        const std::string_view origin = text.substr(0, newline), host = text.substr(newline + 1);
        const bool ok = vesk::share::originAllowed(origin, host);
        const bool plain = origin.empty() || origin == "null";
        const std::string tail = "://" + std::string(host);
        const bool names = origin.size() >= tail.size() && origin.substr(origin.size() - tail.size()) == tail;
        if (ok != (plain || names)) vesk::fuzz::fail(__FILE__, __LINE__, "the Origin rule gave the wrong answer");
    }
    return 0;
}
