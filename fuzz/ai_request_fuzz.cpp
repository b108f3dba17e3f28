// The AI helper's request on standard input: the bytes read the way the
// program reads them (small reads, the first JSON value only, the size
// limit), then dispatched in the one mode that needs no network.
// Properties: reading never goes past the limit; whatever the input, the
// run ends in exactly one reply line that encodes, with "ok" false and a
// code; a decoded request keeps web search off.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-ai/program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto input = vesk::fuzz::asText(data, size);
    std::size_t taken = 0;
    const vesk::ai::ReadSome read = [&](char *into, std::size_t room) -> ssize_t {
        const std::size_t n = std::min({room, input.size() - taken, std::size_t(7)});
        std::memcpy(into, input.data() + taken, n);
        taken += n;
        return static_cast<ssize_t>(n);
    };
    auto request = vesk::ai::readRequest(read);
    VESK_FUZZ_CHECK(taken <= vesk::ai::kRequestLimit, "read past the request limit");
    if (request)
        VESK_FUZZ_CHECK(!request->web, "web search came from the request");

    std::vector<vesk::ai::Reply> partials;
    const auto reply = vesk::ai::dispatch("ink", std::move(request),
                                          [&](const vesk::ai::Reply &line) { partials.push_back(line); });
    VESK_FUZZ_CHECK(partials.empty(), "a partial line outside ask");
    VESK_FUZZ_CHECK(!reply.ok && !reply.code.empty() && !reply.error.empty(), "a failure without code or sentence");
    const auto line = vesk::base::encodeLine(vesk::ai::encodeReply(reply));
    VESK_FUZZ_CHECK(line.ok() && line->find('\n') == std::string::npos, "a reply that is not one line");
    return 0;
}
