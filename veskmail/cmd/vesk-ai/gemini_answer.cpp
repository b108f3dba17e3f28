/*
 * Turns Gemini's JSON text into typed records, with one decoder for each level of nesting.
 * decodeGeminiAnswer reads the candidates through decodeCandidate, which reads their parts through
 * decodePart. An error found below is handed upward, so one part with a wrong type fails the whole
 * answer. decodeApiError works the other way: it has no failure to return and keeps whatever it
 * could read.
 */
#include "veskmail/cmd/vesk-ai/gemini_answer.h"

#include "veskmail/base/json.h"

namespace vesk::ai {
namespace {

using base::Error;
using base::Json;
using base::readMember;

// An object member that must be an object when present; null when absent.
base::Result<const Json *> objectMember(const Json &object, const char *key) {
    const Json *member = base::findMember(object, key);
    if (member && !member->is_object())
        return Error::other(std::string("member \"") + key + "\" must be an object");
    return member;
}

// A JSON null counts as a default part, with empty text and thought false; another value that is
// no object is an error.
base::Result<GeminiPart> decodePart(const Json &value) {
    GeminiPart part;
    if (value.is_null())
        return part;
    if (auto object = base::requireObject(value, "a part"); !object)
        return std::move(object).error();
    return base::decoded(part, {readMember(value, "text", part.text), readMember(value, "thought", part.thought)});
}

base::Result<GeminiCandidate> decodeCandidate(const Json &value) {
    GeminiCandidate candidate;
    if (value.is_null())
        return candidate;
    if (auto object = base::requireObject(value, "a candidate"); !object)
        return std::move(object).error();
    auto content = objectMember(value, "content");
    if (!content)
        return std::move(content).error();
    // The result was checked for an error above; this checks the pointer, which is null when the
    // member is absent. Such a candidate keeps an empty parts list and still gets its
    // finishReason.
    if (*content) {
        if (auto parts = readMember(**content, "parts", candidate.parts, decodePart); !parts)
            return std::move(parts).error();
    }
    return base::decoded(candidate, {readMember(value, "finishReason", candidate.finishReason)});
}

}  // namespace

base::Result<GeminiAnswer> decodeGeminiAnswer(std::string_view text) {
    auto parsed = base::parseJson(text);
    if (!parsed)
        return std::move(parsed).error();
    GeminiAnswer answer;
    if (parsed->is_null())
        return answer;
    if (auto object = base::requireObject(*parsed, "a Gemini answer"); !object)
        return std::move(object).error();
    if (auto candidates = readMember(*parsed, "candidates", answer.candidates, decodeCandidate); !candidates)
        return std::move(candidates).error();
    auto feedback = objectMember(*parsed, "promptFeedback");
    if (!feedback)
        return std::move(feedback).error();
    if (*feedback) {
        if (auto block = readMember(**feedback, "blockReason", answer.blockReason); !block)
            return std::move(block).error();
    }
    return answer;
}

// A plain "Not Found" is not JSON, so it gives code 0 with empty message and status.
ApiError decodeApiError(std::string_view text) {
    ApiError error;
    const auto parsed = base::parseJson(text);
    if (!parsed || !parsed->is_object())
        return error;
    const Json *inner = base::findMember(*parsed, "error");
    if (!inner || !inner->is_object())
        return error;
    // Each member on its own: one of the wrong type leaves the others readable.
    std::int64_t code = 0;
    // Copied over after a successful read, so an unreadable code stays 0.
    if (readMember(*inner, "code", code))
        error.code = static_cast<long>(code);
    (void)readMember(*inner, "message", error.message);
    (void)readMember(*inner, "status", error.status);
    return error;
}

}  // namespace vesk::ai
