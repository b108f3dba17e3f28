#pragma once
// The ask mode: a handwritten and/or typed question with the conversation so
// far, streamed, with partial lines while the answer comes in.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-ai/out.h"
#include "veskmail/cmd/vesk-ai/partial_lines.h"
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

struct AskClocks {
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
    SteadyNow steady = [] { return std::chrono::steady_clock::now(); };
};

inline constexpr std::chrono::seconds kAskLimit{120};

// partials receives the partial lines; the final reply is returned.
Reply ask(Request request, const ReplyOut &partials, const AskClocks &clocks = {});
Reply askStream(base::Json parts, Request request, const ReplyOut &partials, const AskClocks &clocks = {});

// The request body of one question (request.web already set), with the
// history oldest first and the tablet's date for the prompt.
base::Json askBody(base::Json parts, const Request &request, const std::vector<Turn> &history, const std::string &today);

bool webOn(const std::string &imagePath);
std::vector<Turn> loadConversation(const std::string &imagePath);

}  // namespace vesk::ai
