#pragma once
// Gemini's answers as typed records: the one-shot body and each streamed
// event share the form; its error body is apiError.

#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"

namespace vesk::ai {

struct GeminiPart {
    std::string text;
    bool thought = false;
};

struct GeminiCandidate {
    std::vector<GeminiPart> parts;
    std::string finishReason;
};

struct GeminiAnswer {
    std::vector<GeminiCandidate> candidates;
    std::string blockReason;
};

struct ApiError {
    long code = 0;
    std::string message;
    std::string status;
};

// Fails when the text is not JSON or a member has the wrong type; unknown
// members are ignored.
base::Result<GeminiAnswer> decodeGeminiAnswer(std::string_view text);
// What could be read of an error body; a body that is no error object
// gives an empty one.
ApiError decodeApiError(std::string_view text);

}  // namespace vesk::ai
