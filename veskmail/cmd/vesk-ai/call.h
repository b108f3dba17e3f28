#pragma once
// What every service call takes and gives back, and the provider choice.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

// Receives each new piece of answer text of a streaming call, in order.
using TextCallback = std::function<void(std::string_view piece)>;

struct CallResult {
    std::string text;   // empty on failure
    std::string model;  // the model that answered, or was asked
    Reply reply;        // OK and otherwise empty, or the failure
};

// The one-shot provider choice: Gemini when the base is blank.
CallResult callAny(const base::Json &body, std::chrono::milliseconds limit, const Request &request);
// The streaming provider choice, with the same rule.
CallResult streamAny(const base::Json &body, std::chrono::milliseconds limit, const Request &request,
                     const TextCallback &onText);

}  // namespace vesk::ai
