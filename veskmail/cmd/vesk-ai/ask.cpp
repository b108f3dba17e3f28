/*
 * Answers one question from a picture, typed text or both. ask builds the parts of the question
 * and hands them to askStream, which reads the web switch and the earlier conversation from files
 * beside the picture, has askBody build the request and streams it. While pieces arrive they go to
 * PartialLines; the complete text is then split and tidied for the final reply. Problems with the
 * side files never stop a question: they fall back to web search on and no history.
 */
#include "veskmail/cmd/vesk-ai/ask.h"

#include <filesystem>

#include "veskmail/base/regular_file.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/answer_form.h"
#include "veskmail/cmd/vesk-ai/answer_prompt.h"
#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/call.h"
#include "veskmail/cmd/vesk-ai/picture.h"
#include "veskmail/cmd/vesk-ai/text_cut.h"

namespace vesk::ai {
namespace {

using base::Json;

constexpr std::size_t kSideFileLimit = 16 * 1024 * 1024;
constexpr std::size_t kTurnsSent = 6;
constexpr std::size_t kAnswerBytesSent = 3000;

// A file in the folder of the question picture.
std::string besidePicture(const std::string &imagePath, const char *name) {
    auto folder = std::filesystem::path(imagePath).parent_path();
    // A bare "q.png" has an empty parent path, which becomes "." so that the file is looked for in
    // the current folder.
    return ((folder.empty() ? std::filesystem::path(".") : folder) / name).string();
}

}  // namespace

// Only a file holding "0", with or without space around it, turns web search off; a missing or
// unreadable file leaves it on.
bool webOn(const std::string &imagePath) {
    if (imagePath.empty())
        return true;
    const auto content = base::readRegularFile(besidePicture(imagePath, "web"), kSideFileLimit);
    return !content || base::trimSpace(*content) != "0";
}

std::vector<Turn> loadConversation(const std::string &imagePath) {
    if (imagePath.empty())
        return {};
    const auto content = base::readRegularFile(besidePicture(imagePath, "conversation.json"), kSideFileLimit);
    if (!content)
        return {};
    const auto parsed = base::parseJson(*content);
    if (!parsed)
        return {};
    auto turns = decodeTurns(*parsed);
    if (!turns)
        return {};
    // Keeps the newest turns in their order: of 8 turns, the third to the eighth. The size is
    // checked first because end() - kTurnsSent would point before the start of a shorter list.
    std::vector<Turn> kept(turns->size() > kTurnsSent ? turns->end() - kTurnsSent : turns->begin(), turns->end());
    for (auto &turn : kept) {
        // The limit counts bytes, not characters, and the ellipsis is added on top of it.
        if (turn.a.size() > kAnswerBytesSent)
            turn.a = std::string(cutWhole(turn.a, kAnswerBytesSent)) + "…";
    }
    return kept;
}

Reply ask(Request request, const ReplyOut &partials, const AskClocks &clocks) {
    Json parts = Json::array();
    if (!request.image.empty()) {
        auto picture = picturePart(request.image);
        if (!picture)
            return failure(codes::kOther, "Couldn't read the writing: " + picture.error().message());
        parts.push_back(std::move(*picture));
        parts.push_back(textPart("Here is my handwritten question."));
    }
    // Text of nothing but spaces adds no part, so without a picture it ends in the "Write a
    // question first." failure.
    if (const auto typed = base::trimSpace(request.text); !typed.empty())
        parts.push_back(textPart("Question: " + std::string(typed)));
    if (parts.empty())
        return failure(codes::kUnreadable, "Write a question first.");
    return askStream(std::move(parts), std::move(request), partials, clocks);
}

Json askBody(Json parts, const Request &request, const std::vector<Turn> &history, const std::string &today) {
    Json contents = Json::array();
    for (const auto &turn : history) {
        // Each turn becomes a user and a model entry. The model's entry is put back into the "Q:"
        // form, so the history shows the same form the prompt demands.
        contents.push_back(content("user", Json::array({textPart("(My handwritten question, as you read it:) " + turn.q)})));
        contents.push_back(content("model", Json::array({textPart("Q: " + turn.q + "\n\n" + turn.a)})));
    }
    // Goes last in the current question, after the picture and the typed text.
    if (!history.empty())
        parts.push_back(textPart("This follows on from our conversation above."));
    contents.push_back(content("user", std::move(parts)));

    std::string prompt = std::string(kAnswerPrompt) + today + " (the tablet's date).";
    if (request.web)
        prompt += std::string("\n\n") + kWebParagraph;

    Json body = Json::object();
    body["systemInstruction"] = systemInstruction(std::move(prompt));
    body["contents"] = std::move(contents);
    body["generationConfig"] = Json{{"temperature", 0.4}, {"maxOutputTokens", 4096}};
    // Other services get web search from the Web flag, in their adapters.
    if (request.web && base::trimSpace(request.base).empty())
        body["tools"] = Json::array({Json{{"google_search", Json::object()}}});
    return body;
}

Reply askStream(Json parts, Request request, const ReplyOut &partials, const AskClocks &clocks) {
    // Replaces whatever the caller had set, and must come before askBody, which reads the flag for
    // both the prompt and the tools.
    request.web = webOn(request.image);
    const auto body = askBody(std::move(parts), request, loadConversation(request.image), tabletDate(clocks.wall()));
    PartialLines lines(partials, clocks.steady);
    // The callback holds lines by reference, so lines has to live until the call returns.
    const auto called = streamAny(body, kAskLimit, request, [&lines](std::string_view piece) { lines(piece); });
    if (!called.reply.ok)
        return called.reply;
    // Here the text is complete, so settled is not looked at: a "Q:" line with no newline after it
    // simply leaves the answer empty and fails below.
    const auto split = splitQA(called.text);
    auto answer = tidy(split.answer);
    if (answer.empty())
        return failure(codes::kOther, "The AI helper sent back an empty answer. Please try again.");
    Reply reply = success();
    reply.question = split.question;
    reply.answer = std::move(answer);
    reply.model = called.model;
    return reply;
}

}  // namespace vesk::ai
