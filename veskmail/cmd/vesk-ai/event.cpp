/*
 * Sends a picture of handwriting with a dated instruction and a response schema, then checks the
 * answer in two steps: it must parse as JSON, and it must call itself readable. Only then does the
 * parsed object become the reply's event.
 */
#include "veskmail/cmd/vesk-ai/event.h"

#include <chrono>

#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/call.h"
#include "veskmail/cmd/vesk-ai/event_prompt.h"
#include "veskmail/cmd/vesk-ai/loose_json.h"
#include "veskmail/cmd/vesk-ai/picture.h"

namespace vesk::ai {
namespace {

using base::Json;
using namespace std::chrono_literals;

std::string withToday(std::string prompt, const std::string &today) {
    constexpr std::string_view kToday = "{{TODAY}}";
    // The search goes on behind the inserted date, so inserted text is never searched again. With
    // a 10-character date put in at 100, it resumes at 110.
    for (auto at = prompt.find(kToday); at != std::string::npos; at = prompt.find(kToday, at + today.size()))
        prompt.replace(at, kToday.size(), today);
    return prompt;
}

}  // namespace

Reply readEvent(const Request &request, const std::string &replyFile) {
    if (request.image.empty())
        return failure(codes::kUnreadable, "Write the event first.");
    auto picture = picturePart(request.image);
    if (!picture)
        return failure(codes::kOther, "Couldn't read the writing: " + picture.error().message());
    Json body = Json::object();
    body["systemInstruction"] = systemInstruction(withToday(prompts::kEvent, request.today));
    body["contents"] =
        Json::array({content("user", Json::array({std::move(*picture), textPart("Read this calendar entry.")}))});
    body["generationConfig"] = Json{{"responseMimeType", "application/json"},
                                    {"responseSchema", Json::parse(prompts::kEventSchema)},
                                    {"temperature", 0.1}};
    const auto called = callAny(body, 60s, request);
    if (!called.reply.ok)
        return called.reply;
    auto read = looseJSON(called.text);
    if (!read) {
        // The raw answer is saved before returning, since the failure carries only a fixed
        // sentence.
        writeReplyFile(called.text, replyFile);
        return failure(codes::kOther, "The AI's answer couldn't be read. Please try again.");
    }
    const auto *readable = base::findMember(*read, "readable");
    // A missing, non-boolean or false member all count as unreadable; the type is tested before
    // get.
    if (!readable || !readable->is_boolean() || !readable->get<bool>())
        return failure(codes::kUnreadable, "The writing couldn't be read. Try writing a little larger.");
    Reply reply = success();
    // Moved only now, because readable points into this object.
    reply.event = std::move(*read);
    reply.model = called.model;
    return reply;
}

}  // namespace vesk::ai
