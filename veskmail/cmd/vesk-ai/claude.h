#pragma once
// Anthropic's Messages API behind the AI request body: the body translated,
// one-shot or streamed, with one retry without web search when the service
// refuses the tool.

#include <chrono>
#include <string_view>

#include "veskmail/cmd/vesk-ai/call.h"

namespace vesk::ai {

bool isClaude(std::string_view base);

CallResult callClaude(const base::Json &body, std::chrono::milliseconds limit, const TextCallback &onText,
                      const Request &request);
base::Json claudeBody(const base::Json &body, bool streaming, const Request &request);
Reply claudeError(long status, std::string_view body);

}  // namespace vesk::ai
