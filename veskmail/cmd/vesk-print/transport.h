#pragma once
// One IPP exchange over HTTP/1.1: the encoded message, followed by a
// document streamed from its file, posted to the printer, and the reply
// decoded. Printers present self-signed certificates, so this transport
// (and only this one) takes the printer's certificate unchecked.

#include <chrono>
#include <cstdint>
#include <string>

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-print/ipp.h"

namespace vesk::print {

struct document {
    int fd = -1;
    std::uint64_t size = 0;
};

struct transportLimits {
    std::chrono::milliseconds connect{6000};
    std::chrono::milliseconds replyHead{60000};  // after the request is sent
    std::size_t maxReply = 4u << 20;              // a longer body is cut there
};

// Failures: timeouts are of kind Timeout, unreachable hosts say so in their
// text ("connection refused", "no route to host", "network is unreachable",
// "no such host"); a status other than 200 is "the printer answered 404 Not Found".
base::Result<response> post(const std::string &address, const std::string &message, const document *doc,
                            std::chrono::milliseconds deadline, const transportLimits &limits = {});

// The standard reason phrase of an HTTP status, or "" for an unknown one.
const char *reasonPhrase(long status);

}  // namespace vesk::print
