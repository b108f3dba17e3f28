/*
 * Sends one short fixed prompt through callAny and turns the outcome into a Reply: a failed call's
 * reply goes back unchanged, while a good one carries just the model name.
 */
#include "veskmail/cmd/vesk-ai/check.h"

#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/call.h"

namespace vesk::ai {

Reply check(const Request &request) {
    base::Json body = base::Json::object();
    body["contents"] = base::Json::array({content("user", base::Json::array({textPart("Reply with the single word: ready")}))});
    body["generationConfig"] = base::Json{{"maxOutputTokens", 20}};
    auto called = callAny(body, kCheckLimit, request);
    if (!called.reply.ok)
        return called.reply;
    Reply reply = success();
    reply.model = called.model;
    return reply;
}

}  // namespace vesk::ai
