/*
 * Builds the failure replies for calls that never got an answer and for calls answered with an
 * HTTP error. Network failures are worded for Gemini first, and serviceNetError then swaps in the
 * name that serviceName derives from the base address. HTTP errors go through chatError, which
 * takes the message out of the body and chooses a code and sentence by status, with unknownModel
 * as a second way to recognise a wrong model name.
 */
#include "veskmail/cmd/vesk-ai/service_errors.h"

#include <fmt/format.h>

#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/text_cut.h"

namespace vesk::ai {
namespace {

using base::ErrorKind;

constexpr std::string_view kGoogleApiDomain = "googleapis.com";
constexpr std::string_view kAnthropicName = "anthropic";
constexpr std::string_view kOpenRouterDomain = "openrouter.ai";
constexpr std::string_view kOpenAiDomain = "openai.com";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The search resumes behind the inserted text, so a replacement that itself contains from is not
// replaced again. from must not be empty, since an empty string is found at every position and the
// loop would not end.
std::string replaceAll(std::string text, std::string_view from, const std::string &to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The "error"."message" of an OpenAI-style error body, when it has one.
std::string errorMessage(std::string_view body) {
    // A body that isn't JSON, or lacks a string at error.message, gives an empty result, which
    // makes chatError fall back to the raw body.
    const auto parsed = base::parseJson(body);
    if (!parsed || !parsed->is_object())
        return {};
    const auto *error = base::findMember(*parsed, "error");
    if (!error || !error->is_object())
        return {};
    const auto *message = base::findMember(*error, "message");
    return message && message->is_string() ? message->get<std::string>() : std::string();
}

}  // namespace

// The deadline is tested first because a call cut off by it may report some other kind of error,
// such as a stream that ended.
Reply netError(const base::Error &error, bool deadlinePassed) {
    if (deadlinePassed || error.is(ErrorKind::Timeout))
        return failure(codes::kOffline, "Gemini took too long to answer. Check Wi-Fi and try again.");
    if (error.is(ErrorKind::Dns) || error.is(ErrorKind::Network))
        return failure(codes::kOffline, "Can't reach Gemini. Check that Wi-Fi is connected.");
    // Other kinds, such as a certificate failure, keep their own message, as no general advice
    // fits them.
    return failure(codes::kOffline, "Can't reach Gemini: " + error.message());
}

Reply serviceNetError(std::string_view base, const base::Error &error, bool deadlinePassed) {
    Reply reply = netError(error, deadlinePassed);
    reply.error = replaceAll(std::move(reply.error), "Gemini", serviceName(base));
    return reply;
}

std::string serviceName(std::string_view base) {
    const std::string lower = base::toLower(base::trimSpace(base));
    if (lower.empty() || contains(lower, kGoogleApiDomain))
        return "Gemini";
    if (contains(lower, kAnthropicName))
        return "Claude";
    if (contains(lower, kOpenRouterDomain))
        return "OpenRouter";
    if (contains(lower, kOpenAiDomain))
        return "OpenAI";
    // A view into lower, so it must be copied into a new string before returning.
    std::string_view host = lower;
    for (std::string_view scheme : {"https://", "http://"}) {
        if (host.substr(0, scheme.size()) == scheme) {
            host.remove_prefix(scheme.size());
            break;
        }
    }
    // A slash at the very start would leave an empty name, so such a base is kept whole.
    if (const auto slash = host.find('/'); slash != std::string_view::npos && slash > 0)
        host = host.substr(0, slash);
    return std::string(host);
}

Reply chatError(std::string_view base, long status, std::string_view body) {
    const std::string name = serviceName(base);
    std::string message = errorMessage(body);
    // Just the raw body is cut, to at most 200 bytes; a message taken from JSON is passed on at
    // full length.
    if (message.empty())
        message = std::string(cutWhole(base::trimSpace(body), 200));
    if (status == 401 || status == 403)
        return failure(codes::kBadKey, name + " didn't accept the key. Check it in the helper's settings (⋯).");
    if (status == 402)
        return failure(codes::kQuota, name +
                                          ": the account is out of credit. Add credit, or choose another model or "
                                          "service in the helper's settings (⋯).");
    if (status == 429)
        return failure(codes::kQuota, name + " is limiting requests right now. Wait a minute and try again.");
    // Tested before the general cases, so a 400 whose message says the model does not exist gets
    // this sentence too. Statuses 401, 402, 403 and 429 have already returned by now, whatever
    // their message says.
    if (status == 404 || unknownModel(message))
        return failure(codes::kOther, name + " doesn't know that model: " + message +
                                          ". Check the model name in the helper's settings (⋯).");
    if (status < 500)
        return failure(codes::kOther, fmt::format("{} error {}: {}", name, status, message));
    return failure(codes::kOther, name + " is busy right now. Please try again in a moment.");
}

bool unknownModel(std::string_view message) {
    const std::string lower = base::toLower(message);
    // Without this test a plain "resource not found" would be taken for a wrong model name.
    if (!contains(lower, "model"))
        return false;
    // The phrases must be lowercase, because they are compared with the lowercased message.
    for (std::string_view phrase : {"not found", "does not exist", "not a valid model", "invalid model",
                                    "unknown model", "no endpoints found", "not available"}) {
        if (contains(lower, phrase))
            return true;
    }
    return false;
}

}  // namespace vesk::ai
