#pragma once
// Writing replies: each one compact JSON line in a single write; a failed
// write is ignored, since nobody is left to tell.

#include <functional>

#include "veskmail/base/line_sink.h"
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

// Where the modes hand their lines (partial ones included).
using ReplyOut = std::function<void(const Reply &)>;

void out(const Reply &reply, base::LineSink &sink);
ReplyOut outTo(base::LineSink &sink);

}  // namespace vesk::ai
