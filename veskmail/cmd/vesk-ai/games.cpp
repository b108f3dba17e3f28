/*
 * Plays one turn of a game: it looks the name up in a table, builds a Gemini-style request body
 * from the picture, the user text, the prompt and the schema, and sends it through callAny. The
 * answer is first read as loose JSON; for guess a plain list will do as well. Text that fits
 * neither is written to the reply file and reported as a failure. A new game needs a row in the
 * table with its prompt and schema.
 */
#include "veskmail/cmd/vesk-ai/games.h"

#include <chrono>
#include <functional>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/call.h"
#include "veskmail/cmd/vesk-ai/game_prompts.h"
#include "veskmail/cmd/vesk-ai/loose_json.h"
#include "veskmail/cmd/vesk-ai/picture.h"
#include "veskmail/cmd/vesk-ai/reply_file.h"

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using base::Json;

constexpr const char *kUnreadAnswer = "The AI's answer couldn't be read. Please try again.";
constexpr const char *kLightModel = "gemini-flash-lite-latest";
constexpr std::size_t kMostGuesses = 3;

// One row of the table. limit is the time allowed for the call, and userText makes the words sent
// after the picture, from the request where the game needs them.
struct Game {
    const char *name;
    std::function<std::string(const Request &)> userText;
    const char *schema;
    std::chrono::milliseconds limit;
    double temperature;
    const char *prompt;
};

const Game kGames[] = {
    {"math", [](const Request &r) { return "Solve this. The tablet read it as: " + r.text; }, prompts::kMathSchema,
     90s, 0, prompts::kMath},
    {"guess", [](const Request &) { return std::string("What is this drawing?"); }, prompts::kGuessSchema, 25s, 0.2,
     prompts::kGuess},
    {"judge", [](const Request &r) { return "The right answer is: " + r.text; }, prompts::kJudgeSchema, 45s, 0.2,
     prompts::kJudge},
    {"riddles",
     [](const Request &r) {
         // The trimmed theme decides the wording: blanks alone ask for riddles on no theme, and "
         // animals " becomes "Theme: animals".
         const auto theme = base::trimSpace(r.text);
         return theme.empty() ? std::string("Make the riddles.") : "Make the riddles. Theme: " + std::string(theme);
     },
     prompts::kRiddlesSchema, 45s, 1.0, prompts::kRiddles},
    {"transcribe", [](const Request &) { return std::string("Type out the handwriting on this page."); },
     prompts::kTranscribeSchema, 90s, 0, prompts::kTranscribe},
};

// The pointer leads into the constant table, so it stays valid for the whole run; null means no
// such game.
const Game *findGame(const std::string &name) {
    for (const auto &game : kGames) {
        if (name == game.name)
            return &game;
    }
    return nullptr;
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// List marks before a guess: numbers, bullets and the like.
std::string_view withoutMarks(std::string_view text) {
    // The bullet takes several bytes in UTF-8, so a mark is removed by its own length and no part
    // of a character stays behind.
    static constexpr std::string_view kMarks[] = {"•", ".", ")", "-", "*", "#", " "};
    while (!text.empty()) {
        // Digits and marks may alternate, so the loop goes on until neither is in front: "2) dog"
        // loses the 2, the bracket and the blank.
        if (text.front() >= '0' && text.front() <= '9') {
            text.remove_prefix(1);
            continue;
        }
        bool removed = false;
        for (const auto mark : kMarks) {
            if (startsWith(text, mark)) {
                text.remove_prefix(mark.size());
                removed = true;
                break;
            }
        }
        if (!removed)
            break;
    }
    return text;
}

// Punctuation around a guess; all ASCII, so no character is split.
std::string_view withoutPunctuation(std::string_view text) {
    constexpr std::string_view kAround = " .!?\"'`*";
    const auto first = text.find_first_not_of(kAround);
    if (first == std::string_view::npos)
        return {};
    // A first character outside the set was found, so the search from the end finds one too and
    // the length is at least 1.
    return text.substr(first, text.find_last_not_of(kAround) - first + 1);
}

}  // namespace

std::vector<std::string> plainGuesses(std::string_view text) {
    std::vector<std::string> guesses;
    std::size_t start = 0;
    // start may equal the size, which gives one last empty piece that is skipped. For "cat\n"
    // start goes 0, 4, 5, and 5 ends the loop.
    while (start <= text.size() && guesses.size() < kMostGuesses) {
        auto end = text.find_first_of("\n,;", start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto piece = text.substr(start, end - start);
        start = end + 1;
        const std::string lower = base::toLower(base::trimSpace(piece));
        const auto guess = withoutPunctuation(withoutMarks(lower));
        // Four or more words are taken for a sentence, not a guess; brackets, braces and colons
        // point to broken JSON or an introduction such as "Here are my guesses:".
        if (guess.empty() || base::fields(guess).size() >= 4 || guess.find_first_of("{}[]:") != std::string_view::npos)
            continue;
        // guess is a view into lower, which dies at the end of this round, so its text is copied
        // into the list.
        guesses.emplace_back(guess);
    }
    return guesses;
}

Reply game(Request request, const std::string &replyFile) {
    const auto *chosen = findGame(request.game);
    if (!chosen)
        return failure(codes::kOther, "unknown game");
    Json parts = Json::array();
    if (!request.image.empty()) {
        auto picture = picturePart(request.image);
        if (!picture)
            return failure(codes::kOther, "Couldn't read the picture: " + picture.error().message());
        parts.push_back(std::move(*picture));
    }
    parts.push_back(textPart(chosen->userText(request)));
    Json body = Json::object();
    body["systemInstruction"] = systemInstruction(chosen->prompt);
    body["contents"] = Json::array({content("user", std::move(parts))});
    body["generationConfig"] = Json{{"responseMimeType", "application/json"},
                                    {"responseSchema", Json::parse(chosen->schema)},
                                    {"temperature", chosen->temperature}};

    // The light model is a Gemini one, so it is filled in just when neither a model nor another
    // base was chosen. request is a copy, and the caller's stays unchanged.
    if (std::string_view(chosen->name) == "guess" && base::trimSpace(request.model).empty() &&
        base::trimSpace(request.base).empty())
        request.model = kLightModel;
    const auto called = callAny(body, chosen->limit, request);
    if (!called.reply.ok)
        return called.reply;

    Reply reply = success();
    reply.model = called.model;
    if (auto read = looseJSON(called.text)) {
        reply.result = std::move(*read);
        return reply;
    }
    // The schema was asked for, but a guess answered as a bare list is still usable, so it is put
    // into the shape the schema would have given.
    if (std::string_view(chosen->name) == "guess") {
        if (auto guesses = plainGuesses(called.text); !guesses.empty()) {
            reply.result = Json{{"guesses", std::move(guesses)}};
            return reply;
        }
    }
    writeReplyFile(called.text, replyFile);
    return failure(codes::kOther, kUnreadAnswer);
}

}  // namespace vesk::ai
