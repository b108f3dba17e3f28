/*
 * Sends an AI request to a chat-completions service and turns the answer, whole or streamed, into
 * a CallResult. callChat has the body translated once, then posts it in a loop; after a 400 the
 * same translated body is edited to suit the refusal and posted again. A whole answer is read in
 * one go by chatText. A streamed one goes event by event through onEvent, which passes on each
 * piece and gathers the text in a StreamState, and streamedReply judges that state when the
 * exchange is over.
 */
#include "veskmail/cmd/vesk-ai/chat.h"

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/adapter_body.h"
#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/exchange.h"
#include "veskmail/cmd/vesk-ai/service_errors.h"

namespace vesk::ai {
namespace {

using base::Json;

constexpr std::string_view kOpenRouterDomain = "openrouter.ai";
constexpr std::string_view kOpenAiDomain = "openai.com";
constexpr std::string_view kOnline = ":online";
// Two corrections mean at most three posts for one call.
constexpr int kMostCorrections = 2;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string trimmedBase(std::string_view base) {
    std::string trimmed(base::trimSpace(base));
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

// Text wins if a part has both members, and a part with neither is dropped. A picture becomes a
// data URL: type image/png with data UE5H gives "data:image/png;base64,UE5H".
Json userContent(const Json &parts) {
    Json list = Json::array();
    if (!parts.is_array())
        return list;
    for (const auto &part : parts) {
        if (const auto *text = base::findMember(part, "text"); text && text->is_string()) {
            list.push_back(Json{{"type", "text"}, {"text", *text}});
        } else if (const auto *picture = base::findMember(part, "inlineData")) {
            list.push_back(Json{{"type", "image_url"},
                                {"image_url", Json{{"url", "data:" + stringMember(*picture, "mimeType") + ";base64," +
                                                               stringMember(*picture, "data")}}}});
        }
    }
    return list;
}

bool removeMember(Json &object, const char *name) { return object.erase(name) > 0; }

// Belongs to one post. Once error is set, collected is empty and the stream counts as failed.
struct StreamState {
    std::string collected;
    std::optional<std::string> error;
};

// Returns false just for an error event with a message; events that can't be read or hold no
// choices are passed over with true.
bool onEvent(std::string_view payload, StreamState &state, const TextCallback &onText) {
    const auto event = base::parseJson(payload);
    if (!event || !event->is_object())
        return true;
    if (const auto *error = base::findMember(*event, "error")) {
        if (auto message = stringMember(*error, "message"); !message.empty()) {
            // Pieces already handed to onText can't be called back, but the text gathered so far
            // must not end up in the result.
            state.collected.clear();
            state.error = std::move(message);
            return false;
        }
    }
    const auto *choices = base::findMember(*event, "choices");
    if (!choices || !choices->is_array())
        return true;
    for (const auto &choice : *choices) {
        const auto *delta = base::findMember(choice, "delta");
        const auto *piece = delta ? base::findMember(*delta, "content") : nullptr;
        if (!piece)
            continue;
        // Null and numbers give empty text here, so they don't reach the callback.
        const auto text = contentText(*piece);
        if (text.empty())
            continue;
        state.collected += text;
        if (onText)
            onText(text);
    }
    return true;
}

// The order decides the outcome. An error the service sent comes first; a network error counts
// just when no text had arrived, so a stream cut off after "Hel" still succeeds with "Hel". Text
// of nothing but blanks is a failure.
Reply streamedReply(const StreamState &state, const Streamed &streamed, const Request &request,
                    const base::Context &context) {
    const std::string name = serviceName(request.base);
    if (state.error)
        return failure(codes::kOther, name + ": " + *state.error);
    if (streamed.error && state.collected.empty())
        return serviceNetError(request.base, *streamed.error, context.done());
    if (!base::trimSpace(state.collected).empty())
        return success();
    return failure(codes::kOther, name + " sent back an empty answer. Please try again.");
}

}  // namespace

std::string contentText(const Json &content) {
    if (content.is_string())
        return content.get<std::string>();
    std::string text;
    if (!content.is_array())
        return text;
    for (const auto &part : content)
        text += stringMember(part, "text");
    return text;
}

// Options absent from the body are left out, not sent with a default. That also lets dropRefused
// tell by a member's presence whether there is anything to take back.
Json chatBody(const Json &body, bool streaming, const Request &request) {
    const std::string lowerBase = base::toLower(request.base);
    std::string model = request.model;
    bool searchOptions = false;
    if (request.web) {
        if (contains(lowerBase, kOpenRouterDomain)) {
            // A model name with a colon already carries a suffix and stays as it is:
            // "vendor/model:free" isn't given a second one.
            if (!contains(model, ":"))
                model += kOnline;
        } else if (contains(lowerBase, kOpenAiDomain)) {
            searchOptions = true;
        }
    }
    Json messages = Json::array();
    if (auto system = systemText(body); !base::trimSpace(system).empty())
        messages.push_back(Json{{"role", "system"}, {"content", std::move(system)}});
    for (const auto &item : bodyContents(body)) {
        const auto *parts = base::findMember(item, "parts");
        const Json noParts = Json::array();
        // Earlier answers go back as plain text, so pictures in them are lost. Any other role,
        // even a missing one, counts as the user's.
        if (stringMember(item, "role") == "model")
            messages.push_back(Json{{"role", "assistant"}, {"content", partsText(parts ? *parts : noParts)}});
        else
            messages.push_back(Json{{"role", "user"}, {"content", userContent(parts ? *parts : noParts)}});
    }
    Json out = Json::object();
    out["model"] = std::move(model);
    out["messages"] = std::move(messages);
    if (searchOptions)
        out["web_search_options"] = Json::object();
    if (const auto *temperature = generationSetting(body, "temperature"))
        out["temperature"] = *temperature;
    if (const auto *maxTokens = generationSetting(body, "maxOutputTokens"))
        out["max_tokens"] = *maxTokens;
    // This asks for a JSON object of any shape; the schema itself isn't copied into an option.
    if (generationSetting(body, "responseSchema"))
        out["response_format"] = Json{{"type", "json_object"}};
    if (const auto reasoning = base::trimSpace(request.reasoning); !reasoning.empty())
        out["reasoning_effort"] = std::string(reasoning);
    if (streaming)
        out["stream"] = true;
    return out;
}

http::Request chatRequest(std::string encodedBody, const Request &request) {
    return http::Request{"POST",
                         trimmedBase(request.base) + "/chat/completions",
                         {{"Content-Type", "application/json"},
                          {"Authorization", "Bearer " + request.key},
                          {"HTTP-Referer", kProductSite},
                          {"X-Title", "Vellora"}},
                         std::move(encodedBody)};
}

// Makes at most one change per call, the first that fits. Both the error text and the body must
// have the option: if it was already removed, the result is false and the caller reports the error
// instead of posting the same body again.
bool dropRefused(Json &body, std::string_view errorText) {
    const std::string lower = base::toLower(errorText);
    if (contains(lower, "temperature") && removeMember(body, "temperature"))
        return true;
    // Renamed, not dropped, so the limit still holds: max_tokens 500 becomes max_completion_tokens
    // 500.
    if (contains(lower, "max_tokens") && body.contains("max_tokens")) {
        body["max_completion_tokens"] = body["max_tokens"];
        body.erase("max_tokens");
        return true;
    }
    if (contains(lower, "reasoning_effort") && removeMember(body, "reasoning_effort"))
        return true;
    if (contains(lower, "response_format") && removeMember(body, "response_format"))
        return true;
    if (contains(lower, "web_search") && removeMember(body, "web_search_options"))
        return true;
    // Web search may also sit in the model name. "m:online" becomes "m", while "m:free" is left
    // alone whatever the error says.
    if (body.contains("model") && body["model"].is_string()) {
        auto model = body["model"].get<std::string>();
        if (endsWith(model, kOnline) &&
            (contains(lower, "online") || contains(lower, "plugin") || contains(lower, "web"))) {
            model.resize(model.size() - kOnline.size());
            body["model"] = std::move(model);
            return true;
        }
    }
    return false;
}

// Reads the first choice and ignores the rest. Blanks are trimmed just for the emptiness check;
// the text is returned with them.
ChatText chatText(std::string_view body) {
    const auto parsed = base::parseJson(body);
    const Json *choices = parsed ? base::findMember(*parsed, "choices") : nullptr;
    if (!choices || !choices->is_array() || choices->empty())
        return {{}, failure(codes::kOther, "Unexpected reply from the AI service. Please try again.")};
    const auto *message = base::findMember(choices->front(), "message");
    const auto *content = message ? base::findMember(*message, "content") : nullptr;
    auto text = content ? contentText(*content) : std::string();
    if (base::trimSpace(text).empty())
        return {{}, failure(codes::kOther, "The AI service sent back an empty answer. Please try again.")};
    return {std::move(text), success()};
}

CallResult callChat(const Json &body, std::chrono::milliseconds limit, const TextCallback &onText,
                    const Request &request) {
    CallResult result;
    // Checked before anything is sent; result.model stays empty too.
    if (base::trimSpace(request.model).empty()) {
        result.reply = failure(codes::kOther, "Choose a model in the helper's settings (⋯).");
        return result;
    }
    // The name as asked for, without the ":online" that chatBody may add to the one sent.
    result.model = request.model;
    const bool streaming = static_cast<bool>(onText);
    Json chat = chatBody(body, streaming, request);
    // Made once, outside the loop, so corrected posts share the time limit instead of each
    // starting a new one.
    const auto context = base::Context().withTimeout(limit);
    const auto client = clientFor(limit);
    int corrections = 0;
    while (true) {
        const auto encoded = base::encodeLine(chat);
        auto post = chatRequest(encoded ? *encoded : std::string("{}"), request);
        // New for each post, so nothing from a refused try can mix with the next. The reader's
        // callback refers to state, which therefore has to outlive it.
        StreamState state;
        SseReader reader([&](std::string_view payload) { return onEvent(payload, state, onText); });
        const auto sent = exchange(client, context, std::move(post), streaming ? &reader : nullptr);
        // Status 0 means no HTTP answer came. The error is read without a check, so exchange must
        // have set it in this case.
        if (sent.status == 0) {
            result.reply = serviceNetError(request.base, *sent.error, context.done());
            return result;
        }
        if (sent.status == 200) {
            if (streaming) {
                result.reply = streamedReply(state, sent, request, context);
                // Text moves over just on success, which keeps the rule that a failed result has
                // none.
                if (result.reply.ok)
                    result.text = std::move(state.collected);
            } else {
                auto [text, reply] = chatText(sent.body);
                result.text = std::move(text);
                result.reply = std::move(reply);
            }
            return result;
        }
        const long status = sent.status;
        const auto &errorBody = sent.body;
        // After the second correction, a further 400 is reported with its own message.
        if (status == 400 && corrections < kMostCorrections) {
            ++corrections;
            if (dropRefused(chat, errorBody))
                continue;
        }
        result.reply = chatError(request.base, status, errorBody);
        return result;
    }
}

}  // namespace vesk::ai
