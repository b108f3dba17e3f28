#pragma once
// Chat-completions services of the OpenAI kind (OpenAI, OpenRouter and
// compatible hosts) behind the AI request body: the body translated, one-shot
// or streamed, with up to two corrections of options a service refuses.

#include <chrono>
#include <string>
#include <string_view>

#include "veskmail/cmd/vesk-ai/call.h"
#include "veskmail/http/http.h"

namespace vesk::ai {

inline constexpr const char *kProductSite = "https://vellora.app";

CallResult callChat(const base::Json &body, std::chrono::milliseconds limit, const TextCallback &onText,
                    const Request &request);
base::Json chatBody(const base::Json &body, bool streaming, const Request &request);
http::Request chatRequest(std::string encodedBody, const Request &request);
// Removes or changes the option that a refusal names; whether it did.
bool dropRefused(base::Json &chatBody, std::string_view errorText);

struct ChatText {
    std::string text;
    Reply reply;
};
ChatText chatText(std::string_view body);
// A string, or the joined "text" members of a list of parts; else empty.
std::string contentText(const base::Json &content);

}  // namespace vesk::ai
