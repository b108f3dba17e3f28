#pragma once
// The HTTP exchanges every service adapter shares: one-shot bodies read up
// to a limit, and event streams fed to the SSE reader with the body of a
// refusal collected instead.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-ai/sse.h"
#include "veskmail/http/http.h"

namespace vesk::ai {

inline constexpr std::size_t kOneShotBodyLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kErrorBodyLimit = 1024 * 1024;

http::Client clientFor(std::chrono::milliseconds limit);

// The response with its body read up to limit bytes; what lies beyond is
// not read, as if the body ended there.
base::Result<http::Response> readUpTo(const http::Client &client, const base::Context &context,
                                      http::Request request, std::size_t limit);

struct Streamed {
    long status = 0;                   // 0: no response came
    std::optional<base::Error> error;  // the transport error, or the read error of a 200 stream
    std::string body;                  // a refusal's, up to kErrorBodyLimit, or a whole one-shot answer
};

// A 200 body goes through reader; any other is collected. The read error of
// a 200 is kept only while the stream had not ended on its own.
Streamed streamTo(const http::Client &client, const base::Context &context, http::Request request,
                  SseReader &reader);

// One request of an adapter: streamed through reader when there is one,
// else read whole into body (a 200's up to kOneShotBodyLimit).
Streamed exchange(const http::Client &client, const base::Context &context, http::Request request,
                  SseReader *reader);

}  // namespace vesk::ai
