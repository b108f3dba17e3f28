/*
 * Turns a body in the contents/parts form into a Messages request, posts it and makes a CallResult
 * from what comes back. callClaude drives the exchange: each turn of its loop encodes the body
 * anew and reads either one whole JSON answer or a stream, whose events gather in a StreamState
 * that lives for that turn only. Error statuses become sentences for the person using the helper.
 * Streamed pieces reach the caller's callback as they arrive, before it is known whether the reply
 * will count as a success.
 */
#include "veskmail/cmd/vesk-ai/claude.h"

#include <fmt/format.h>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/adapter_body.h"
#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/exchange.h"
#include "veskmail/cmd/vesk-ai/service_errors.h"

namespace vesk::ai {
namespace {

using base::Json;

constexpr std::string_view kAnthropicName = "anthropic";
constexpr const char *kName = "Claude";
constexpr const char *kBusy = "Claude is busy right now. Please try again in a moment.";
constexpr const char *kEmpty = "Claude sent back an empty answer. Please try again.";
constexpr int kDefaultMaxTokens = 2048;

std::string endpoint(std::string_view base) {
    std::string trimmed(base::trimSpace(base));
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    // The length test comes first because size() is unsigned: for a shorter string, size() - 3
    // would wrap round to a huge position.
    if (trimmed.size() >= 3 && trimmed.compare(trimmed.size() - 3, 3, "/v1") == 0)
        trimmed.resize(trimmed.size() - 3);
    return trimmed + "/v1/messages";
}

// A part holding inlineData becomes an image block even if it has text too. Parts with neither a
// picture nor text are dropped, so no empty text block is sent.
Json userContent(const Json &parts) {
    Json blocks = Json::array();
    if (!parts.is_array())
        return blocks;
    for (const auto &part : parts) {
        if (const auto *picture = base::findMember(part, "inlineData")) {
            blocks.push_back(Json{{"type", "image"},
                                  {"source", Json{{"type", "base64"},
                                                  {"media_type", stringMember(*picture, "mimeType")},
                                                  {"data", stringMember(*picture, "data")}}}});
        } else if (auto text = stringMember(part, "text"); !text.empty()) {
            blocks.push_back(Json{{"type", "text"}, {"text", std::move(text)}});
        }
    }
    return blocks;
}

// The text blocks of a one-shot answer, joined; fails when the body is no
// Messages answer.
base::Result<std::string> answerText(std::string_view body) {
    const auto parsed = base::parseJson(body);
    if (!parsed || !parsed->is_object())
        return base::Error::other("no answer object");
    const auto *blocks = base::findMember(*parsed, "content");
    // A missing content member is let through and gives empty text, which callClaude reports as an
    // empty answer. Content of another type is an error and is reported as an unexpected reply.
    if (blocks && !blocks->is_array())
        return base::Error::other("content is no list");
    std::string text;
    if (blocks) {
        for (const auto &block : *blocks) {
            if (stringMember(block, "type") == "text")
                text += stringMember(block, "text");
        }
    }
    return text;
}

// What a stream handed over: the text, and the error it ended with.
struct StreamState {
    std::string collected;
    std::optional<std::string> error;
};

// Returns false when the stream is over, after an error or message_stop event, and true to go on.
// Payloads that are no JSON object and event types not handled here are passed over.
bool onEvent(std::string_view payload, StreamState &state, const TextCallback &onText) {
    const auto event = base::parseJson(payload);
    if (!event || !event->is_object())
        return true;
    const auto type = stringMember(*event, "type");
    if (type == "content_block_delta") {
        const auto *delta = base::findMember(*event, "delta");
        if (!delta || stringMember(*delta, "type") != "text_delta")
            return true;
        const auto text = stringMember(*delta, "text");
        if (text.empty())
            return true;
        state.collected += text;
        if (onText)
            onText(text);
    } else if (type == "content_block_start") {
        const auto *block = base::findMember(*event, "content_block");
        // Blocks on either side of a web search become paragraphs.
        if (block && stringMember(*block, "type") == "text" && !state.collected.empty() &&
            state.collected.back() != '\n') {
            // The separator goes into the collected text and to the callback alike, so the pieces
            // a caller has shown, joined, equal the final text.
            state.collected += "\n\n";
            if (onText)
                onText("\n\n");
        }
    } else if (type == "error") {
        const auto *error = base::findMember(*event, "error");
        // The optional is set even when the event has no message; streamedReply tests whether it
        // is set, not whether it is empty.
        state.error = error && stringMember(*error, "type") == "overloaded_error"
                          ? std::string(kBusy)
                          : (error ? stringMember(*error, "message") : std::string());
        return false;
    } else if (type == "message_stop") {
        return false;
    }
    return true;
}

// Collected text outranks errors: both error branches need it to be empty, so a stream that breaks
// off after "partial answer" still succeeds with that text. Blank text alone ends as an empty
// answer.
Reply streamedReply(const StreamState &state, const Streamed &streamed, const Request &request,
                    const base::Context &context) {
    if (state.error && state.collected.empty()) {
        // Sentences that already begin with the name, such as kBusy, stay as they are; "Internal
        // server error" becomes "Claude: Internal server error".
        const bool named = state.error->rfind(kName, 0) == 0;
        return failure(codes::kOther, named ? *state.error : std::string(kName) + ": " + *state.error);
    }
    if (streamed.error && state.collected.empty())
        return serviceNetError(request.base, *streamed.error, context.done());
    if (!base::trimSpace(state.collected).empty())
        return success();
    return failure(codes::kOther, kEmpty);
}

}  // namespace

bool isClaude(std::string_view base) {
    return base::toLower(base).find(kAnthropicName) != std::string::npos;
}

// Of the generation settings, only maxOutputTokens is copied as a setting. Roles other than
// "model" are sent as user turns, and an item without parts gets empty content.
Json claudeBody(const Json &body, bool streaming, const Request &request) {
    Json messages = Json::array();
    for (const auto &item : bodyContents(body)) {
        const auto *parts = base::findMember(item, "parts");
        const Json noParts = Json::array();
        if (stringMember(item, "role") == "model")
            messages.push_back(Json{{"role", "assistant"}, {"content", partsText(parts ? *parts : noParts)}});
        else
            messages.push_back(Json{{"role", "user"}, {"content", userContent(parts ? *parts : noParts)}});
    }
    Json out = Json::object();
    out["model"] = request.model;
    const auto *maxTokens = generationSetting(body, "maxOutputTokens");
    // The Messages API requires max_tokens, so a default goes out when the body sets no limit.
    out["max_tokens"] = maxTokens ? *maxTokens : Json(kDefaultMaxTokens);
    out["messages"] = std::move(messages);
    if (auto system = systemText(body); !base::trimSpace(system).empty())
        out["system"] = std::move(system);
    if (request.web)
        out["tools"] = Json::array({Json{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 3}}});
    if (streaming)
        out["stream"] = true;
    return out;
}

// The order of the tests matters. A used-up credit can arrive as a plain 400 and an unknown model
// can be told by its type alone, so both are tested before the general branch for statuses under
// 500.
Reply claudeError(long status, std::string_view body) {
    std::string message;
    std::string type;
    if (const auto parsed = base::parseJson(body); parsed) {
        if (const auto *error = base::findMember(*parsed, "error")) {
            message = stringMember(*error, "message");
            type = stringMember(*error, "type");
        }
    }
    const std::string lower = base::toLower(message);
    if (status == 401 || status == 403)
        return failure(codes::kBadKey, "Claude didn't accept the key. Check it in the helper's settings (⋯).");
    if (lower.find("credit balance") != std::string::npos || status == 402)
        return failure(codes::kQuota, "Claude: the account is out of credit. Add credit in the Claude Console, or "
                                      "choose another service in the helper's settings (⋯).");
    if (status == 429)
        return failure(codes::kQuota, "Claude is limiting requests right now. Wait a minute and try again.");
    if (status == 404 || type == "not_found_error")
        return failure(codes::kOther, "Claude doesn't know that model: " + message +
                                          ". Check the model name in the helper's settings (⋯).");
    // A body that yields no message is quoted trimmed: 413 with "  request too large \n" gives
    // "Claude error 413: request too large".
    if (status < 500)
        return failure(codes::kOther, fmt::format("Claude error {}: {}", status,
                                                  message.empty() ? std::string(base::trimSpace(body)) : message));
    return failure(codes::kOther, kBusy);
}

CallResult callClaude(const Json &body, std::chrono::milliseconds limit, const TextCallback &onText,
                      const Request &request) {
    CallResult result;
    // A blank model ends the call before anything is sent, and result.model stays empty.
    if (base::trimSpace(request.model).empty()) {
        result.reply = failure(codes::kOther, "Choose a model in the helper's settings (⋯).");
        return result;
    }
    result.model = request.model;
    const bool streaming = static_cast<bool>(onText);
    // Made once, outside the loop, so a retry shares the time limit with the first request instead
    // of getting a new one.
    const auto context = base::Context().withTimeout(limit);
    const auto client = clientFor(limit);
    // A copy, because the retry clears its web flag while the caller's request is const.
    Request attempt = request;
    while (true) {
        const auto encoded = base::encodeLine(claudeBody(body, streaming, attempt));
        http::Request post{"POST",
                           endpoint(request.base),
                           {{"content-type", "application/json"},
                            {"x-api-key", request.key},
                            {"anthropic-version", "2023-06-01"}},
                           encoded ? *encoded : std::string("{}")};
        // Declared inside the loop so that a retry starts with no text and no error. The reader's
        // callback refers to this object, so the two must live equally long.
        StreamState state;
        SseReader reader([&](std::string_view payload) { return onEvent(payload, state, onText); });
        const auto sent = exchange(client, context, std::move(post), streaming ? &reader : nullptr);
        // Status 0 means no HTTP response came; sent.error must then be set, as it is dereferenced
        // here.
        if (sent.status == 0) {
            result.reply = serviceNetError(request.base, *sent.error, context.done());
            return result;
        }
        if (sent.status == 200) {
            if (streaming) {
                result.reply = streamedReply(state, sent, request, context);
                // Text is handed over only with a good reply, though the callback may already have
                // received pieces of a failed one.
                if (result.reply.ok)
                    result.text = std::move(state.collected);
            } else {
                auto text = answerText(sent.body);
                if (!text)
                    result.reply = failure(codes::kOther, "Unexpected reply from Claude. Please try again.");
                else if (base::trimSpace(*text).empty())
                    result.reply = failure(codes::kOther, kEmpty);
                else {
                    result.reply = success();
                    result.text = std::move(*text);
                }
            }
            return result;
        }
        const long status = sent.status;
        const auto &errorBody = sent.body;
        // Clearing attempt.web makes this condition false on the next turn, so the loop sends at
        // most two requests and a second refusal goes to claudeError.
        if (status == 400 && attempt.web && base::toLower(errorBody).find("web") != std::string::npos) {
            attempt.web = false;
            continue;
        }
        result.reply = claudeError(status, errorBody);
        return result;
    }
}

}  // namespace vesk::ai
