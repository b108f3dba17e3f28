#pragma once
// The helper's start-up after the network set-up: read one request, run the
// mode the first argument names, write its lines. Every outcome is a reply
// line; the process always ends with status 0.

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

#include "veskmail/base/line_sink.h"
#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-ai/ask.h"
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

inline constexpr std::size_t kRequestLimit = 1024 * 1024;

// Reads up to size bytes into data: the count, 0 at the end, -1 on an error.
using ReadSome = std::function<ssize_t(char *data, std::size_t size)>;

// The first JSON value of the input, read no further than it goes and never
// past kRequestLimit bytes (a longer value fails to decode). Input that ends
// before any value is the zero request.
base::Result<Request> readRequest(const ReadSome &read);

// The reply of one mode for a decoded (or undecodable) request; partial
// lines of ask go to partials.
Reply dispatch(const std::string &mode, base::Result<Request> decoded, const ReplyOut &partials,
               const AskClocks &clocks = {});

// Everything after the network set-up: mode from the first argument (empty
// when there is none), request from read, lines to sink.
void run(int argc, const char *const *argv, const ReadSome &read, base::LineSink &sink, const AskClocks &clocks = {});

}  // namespace vesk::ai
