/*
 * Asks Gemini for an answer, either in one piece through call or as a stream through streamGemini.
 * Both walk the list from modelsToTry and go on to the next model only when the service says that
 * the present one is unavailable; any other outcome, good or bad, ends the walk. Each attempt gets
 * a fresh deadline, and its status and body are turned into a reply with a message for the user.
 * The two paths judge errors separately, so a change to one often has to be made in the other.
 */
#include "veskmail/cmd/vesk-ai/gemini.h"

#include <cstdlib>

#include <fmt/format.h>

#include "veskmail/base/context.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/exchange.h"
#include "veskmail/cmd/vesk-ai/gemini_answer.h"
#include "veskmail/cmd/vesk-ai/service_errors.h"
#include "veskmail/cmd/vesk-ai/sse.h"
#include "veskmail/http/http.h"

namespace vesk::ai {
namespace {

// The order counts: the first name is used when the request names no model, and the later ones are
// fallbacks.
const char *const kBuiltInModels[] = {"gemini-flash-latest", "gemini-3.8-flash", "gemini-3.6-flash",
                                      "gemini-3.5-flash-lite"};

constexpr const char *kDeclined = "Gemini declined to answer this question.";
constexpr const char *kEmpty = "Gemini sent back an empty answer. Please try again.";
constexpr const char *kFreeAllowance =
    "The free Gemini allowance is used up for now. Wait a minute and try again (if the daily limit is reached, it "
    "renews tomorrow).";

http::Request geminiRequest(const std::string &model, const char *action, const base::Json &body,
                            const Request &request) {
    const auto encoded = base::encodeLine(body);
    // The model name is escaped but the action is not, since its colon and query string must reach
    // the service as they are. The key travels in a header and so stays out of the URL.
    return http::Request{"POST",
                         geminiBase() + "/v1beta/models/" + escapeModel(model) + action,
                         {{"Content-Type", "application/json"}, {"x-goog-api-key", request.key}},
                         encoded ? *encoded : std::string("{}")};
}

// A 400 is ambiguous, so its message decides: one that mentions a model in upper or lower case
// counts as unavailable, and another 400 is a real error.
bool modelUnavailable(long status, const std::string &message) {
    return status == 404 || (status == 400 && base::toLower(message).find("model") != std::string::npos);
}

Reply noModel(const std::string &message) {
    return failure(codes::kOther, "No Gemini model available (" + message + ")");
}

// One streamed attempt at one model.
struct StreamAttempt {
    // Tells streamGemini to try the next model. result is filled in all the same, as it becomes
    // the final answer if no model is left.
    bool unavailable = false;
    CallResult result;
};

// The reader's callback gathers the text while streamTo runs; the outcome is worked out afterwards
// from the status, the block flag and what was collected.
StreamAttempt streamOnce(const std::string &model, const base::Json &body, std::chrono::milliseconds limit,
                         const Request &request, const TextCallback &onText) {
    const auto context = base::Context().withTimeout(limit);
    std::string collected;
    bool blocked = false;
    // Returning true asks for more and false ends the stream. A payload that cannot be decoded is
    // skipped, so one odd event does not cost the whole answer.
    SseReader reader([&](std::string_view payload) {
        const auto answer = decodeGeminiAnswer(payload);
        if (!answer)
            return true;
        if (!answer->blockReason.empty()) {
            blocked = true;
            return false;
        }
        for (const auto &candidate : answer->candidates) {
            for (const auto &part : candidate.parts) {
                // Thought parts are the model's working and must not reach the user. The rest is
                // passed on at once, before the outcome is known, so onText may have been given
                // text of an answer that fails later.
                if (part.thought || part.text.empty())
                    continue;
                collected += part.text;
                if (onText)
                    onText(part.text);
            }
        }
        return true;
    });
    auto streamed = streamTo(clientFor(limit), context,
                             geminiRequest(model, ":streamGenerateContent?alt=sse", body, request), reader);

    StreamAttempt attempt;
    attempt.result.model = model;
    if (streamed.status == 0) {
        // The error is present here, because streamTo sets it whenever it leaves the status at 0.
        attempt.result.reply = netError(*streamed.error, context.done());
        return attempt;
    }
    if (streamed.status == 200) {
        // The order of these tests matters. A block wins even over text that has come already; a
        // broken stream is an error just when nothing was collected, so a partial answer is kept
        // as a success; and an answer of blanks counts as empty.
        if (blocked) {
            attempt.result.reply = failure(codes::kOther, kDeclined);
        } else if (streamed.error && collected.empty()) {
            attempt.result.reply = netError(*streamed.error, context.done());
        } else if (!base::trimSpace(collected).empty()) {
            attempt.result.reply = success();
            attempt.result.text = std::move(collected);
        } else {
            attempt.result.reply = failure(codes::kOther, kEmpty);
        }
        return attempt;
    }
    const long status = streamed.status;
    const auto &errorBody = streamed.body;
    const auto apiError = decodeApiError(errorBody);
    if (modelUnavailable(status, apiError.message)) {
        attempt.unavailable = true;
        attempt.result.reply = noModel(apiError.message);
        return attempt;
    }
    attempt.result.reply = chatError("", status, errorBody);
    // Only the wording is replaced; the code that chatError chose stays.
    if (status == 429)
        attempt.result.reply.error = kFreeAllowance;
    return attempt;
}

}  // namespace

std::string geminiBase() {
    const char *configured = std::getenv("VESK_GEMINI_URL");
    std::string base = configured && *configured ? configured : std::string(kGeminiBuiltInBase);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

// The requested model comes first. The built-in ones are always added, so the list is never empty
// and the loops over it set a reply at least once.
std::vector<std::string> modelsToTry(const std::string &requested) {
    std::vector<std::string> models;
    if (!requested.empty())
        models.push_back(requested);
    models.insert(models.end(), std::begin(kBuiltInModels), std::end(kBuiltInModels));
    return models;
}

std::string escapeModel(std::string_view model) {
    std::string escaped;
    for (const char c : model) {
        // Without the unsigned type a byte above 127 could be negative and be printed with a minus
        // sign. Escaping works byte by byte: a blank becomes %20 and é becomes %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '/' || c == ':';
        if (kept)
            escaped += c;
        else
            escaped += fmt::format("%{:02X}", byte);
    }
    return escaped;
}

// Reads a whole answer: text or a failure, never both. It looks at the first candidate alone and
// leaves out thought parts.
TextReply firstText(std::string_view body) {
    const auto answer = decodeGeminiAnswer(body);
    if (!answer)
        return {{}, failure(codes::kOther, "Unexpected reply from Gemini.")};
    if (!answer->blockReason.empty())
        return {{}, failure(codes::kOther, kDeclined)};
    if (answer->candidates.empty())
        return {{}, failure(codes::kOther, "Gemini sent back no answer. Please try again.")};
    const auto &first = answer->candidates.front();
    std::string text;
    for (const auto &part : first.parts) {
        if (!part.thought)
            text += part.text;
    }
    if (!text.empty())
        return {std::move(text), success()};
    // The finish reason matters just when no text came; text that was cut short for SAFETY is
    // still returned above.
    return {{}, failure(codes::kOther, first.finishReason == "SAFETY" ? kDeclined : kEmpty)};
}

CallResult call(const base::Json &body, std::chrono::milliseconds limit, const Request &request) {
    CallResult result;
    for (const auto &model : modelsToTry(request.model)) {
        result.model = model;
        // Since the deadline is made anew inside the loop, a call can take several times limit: up
        // to five times with a requested model and the four built-in ones.
        const auto context = base::Context().withTimeout(limit);
        const auto response =
            readUpTo(clientFor(limit), context, geminiRequest(model, ":generateContent", body, request), kOneShotBodyLimit);
        // A transport failure ends the walk, as the other models are asked at the same address.
        if (!response) {
            result.reply = netError(response.error(), context.done());
            return result;
        }
        const long status = response->status;
        if (status == 200) {
            auto [text, reply] = firstText(response->body);
            result.text = std::move(text);
            result.reply = std::move(reply);
            return result;
        }
        const auto apiError = decodeApiError(response->body);
        // When the body is not an error in the expected form, its trimmed text serves as the
        // message, so the user still sees what came back.
        const std::string message =
            apiError.message.empty() ? std::string(base::trimSpace(response->body)) : apiError.message;
        // This comes before the key test, so a 400 that mentions both a model and a key moves on
        // to the next model. If all are unavailable, the message of the last one is returned.
        if (modelUnavailable(status, message)) {
            result.reply = noModel(message);
            continue;
        }
        const std::string lower = base::toLower(message);
        // A bad key can also show up as a 400, told by "API key" in the message or by
        // INVALID_ARGUMENT together with the word key in any case.
        const bool keyRefused = status == 401 || status == 403 ||
                                (status == 400 && (message.find("API key") != std::string::npos ||
                                                   (apiError.status == "INVALID_ARGUMENT" &&
                                                    lower.find("key") != std::string::npos)));
        if (keyRefused)
            result.reply = failure(codes::kBadKey, "Gemini didn't accept the key. Check it in the helper's settings (⋯).");
        else if (status == 429)
            result.reply = failure(codes::kQuota, kFreeAllowance);
        else if (status < 500)
            result.reply = failure(codes::kOther, fmt::format("Gemini error {}: {}", status, message));
        else
            result.reply = failure(codes::kOther, "Gemini is busy right now. Please try again in a moment.");
        return result;
    }
    return result;
}

CallResult streamGemini(const base::Json &body, std::chrono::milliseconds limit, const Request &request,
                        const TextCallback &onText) {
    CallResult result;
    for (const auto &model : modelsToTry(request.model)) {
        // Trying another model cannot mix two answers: an attempt is unavailable only with a
        // status other than 200, and then no text has gone to onText.
        auto attempt = streamOnce(model, body, limit, request, onText);
        result = std::move(attempt.result);
        if (!attempt.unavailable)
            break;
    }
    return result;
}

}  // namespace vesk::ai
