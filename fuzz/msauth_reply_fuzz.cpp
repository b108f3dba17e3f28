// Reading an answer of the identity platform. Properties: nothing crashes;
// a refusal's text starts with its code and keeps at most the first line of
// a description that does not begin with a line break.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/msauth/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto reply = vesk::msauth::parseReply(vesk::fuzz::asText(data, size));
    if (!reply || reply->error.empty())
        return 0;
    const vesk::msauth::Failed failed{reply->error, reply->errorDescription};
    const std::string text = failed.text();
    VESK_FUZZ_CHECK(text.rfind(reply->error + ": ", 0) == 0, "refusal text does not start with its code");
    const std::string &desc = reply->errorDescription;
    if (!desc.empty() && desc[0] != '\r' && desc[0] != '\n')
        VESK_FUZZ_CHECK(text.substr(reply->error.size() + 2).find_first_of("\r\n") == std::string::npos,
                        "refusal text kept more than the first line");
    return 0;
}
