#pragma once
// Gemini's generateContent calls, one-shot and streamed, each trying the
// request's model and then the built-in list while the service answers that
// a model is unavailable.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/cmd/vesk-ai/call.h"

namespace vesk::ai {

inline constexpr std::string_view kGeminiBuiltInBase = "https://generativelanguage.googleapis.com";

// VESK_GEMINI_URL when set and not empty, else the built-in base; without a
// trailing "/".
std::string geminiBase();
// The request's model (when named), then the built-in list.
std::vector<std::string> modelsToTry(const std::string &requested);
// A model name as a path segment: letters, digits and "-._/:" as they are,
// every other byte percent-encoded, so a typed name cannot change the request.
std::string escapeModel(std::string_view model);

CallResult call(const base::Json &body, std::chrono::milliseconds limit, const Request &request);
CallResult streamGemini(const base::Json &body, std::chrono::milliseconds limit, const Request &request,
                        const TextCallback &onText);

struct TextReply {
    std::string text;
    Reply reply;
};
// The answer text of a one-shot response body.
TextReply firstText(std::string_view body);

}  // namespace vesk::ai
