#pragma once
// The partial answer lines of a streamed answer: written while pieces
// arrive, at most one per 250 ms, only once the "Q:" line is complete and
// only when the answer part changed. There is no timer: the final line
// carries the whole answer anyway.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "veskmail/cmd/vesk-ai/out.h"

namespace vesk::ai {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

class PartialLines {
public:
    static constexpr std::chrono::milliseconds kInterval{250};

    PartialLines(ReplyOut out, SteadyNow now);
    // The text callback of the streaming call.
    void operator()(std::string_view piece);

private:
    ReplyOut out_;
    SteadyNow now_;
    std::string text_;
    std::optional<std::chrono::steady_clock::time_point> last_;  // none: long past
    std::string lastAnswer_;
};

}  // namespace vesk::ai
