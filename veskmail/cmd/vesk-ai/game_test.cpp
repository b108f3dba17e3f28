// The game and event modes against a fake Gemini (and a fake Claude for the
// blank model), with the reply file in a temporary folder.
#include "veskmail/cmd/vesk-ai/games.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-ai/event.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using base::Json;
using testing::answerBody;
using testing::jsonAnswer;
using vesk::testing::readFile;
using vesk::testing::TempDir;
using vesk::testing::writeFile;

// Fixture for a turn of a game: it builds requests that carry a key and a small picture, and gives
// the reply file a path in a temporary folder. EventTest builds on it.
class GameTest : public testing::FakeGeminiTest {
protected:
    // The model is set to gemini-test, so the tests that look at the choice of a default model
    // must clear it first. Without a picture the image path is left as keyed made it.
    Request playing(const char *name, std::string text = "", bool picture = true) {
        Request request = keyed("gemini-test");
        request.game = name;
        request.text = std::move(text);
        if (picture) {
            request.image = dir.file("page.png");
            // The content need not be a real image. Its three bytes turn into the base64 text
            // UE5H, which the tests look for in the request.
            writeFile(request.image, "PNG");
        }
        return request;
    }

    // dir must be declared before replyFile, since members are initialised in that order and
    // replyFile's path is made from dir.
    TempDir dir;
    std::string replyFile = dir.file("vesk-ai-reply.txt");
};

// Plays the games against a canned answer and checks the request that went out. The cases also
// show how the text is used: guess ignores it, and riddles trims it, so a theme of blanks counts
// as none.
TEST_F(GameTest, EachGameSendsItsTextSchemaAndTemperature) {
    struct Case {
        const char *game;
        std::string text;
        bool picture;
        std::string userText;
        std::vector<std::string> members;  // the schema's, required in this order
        double temperature;
    } cases[] = {
        {"math", "2+2", true, "Solve this. The tablet read it as: 2+2", {"problem", "answer", "steps"}, 0},
        {"guess", "ignored", true, "What is this drawing?", {"guesses"}, 0.2},
        {"judge", "cat", true, "The right answer is: cat", {"read", "correct"}, 0.2},
        {"riddles", " \t ", false, "Make the riddles.", {"riddles"}, 1.0},
        {"riddles", "  animals ", false, "Make the riddles. Theme: animals", {"riddles"}, 1.0},
        {"transcribe", "", true, "Type out the handwriting on this page.", {"text"}, 0},
    };
    for (const auto &c : cases) {
        // This answer follows none of the schemas and still succeeds: game passes on the JSON it
        // could read without holding it against the schema.
        fake.answer(jsonAnswer(200, answerBody({R"({"ok":true})"})));
        const auto before = fake.requests().size();
        const auto reply = game(playing(c.game, c.text, c.picture), replyFile);
        EXPECT_TRUE(reply.ok) << c.game << ": " << reply.error;
        EXPECT_EQ(reply.model, "gemini-test");
        // One request more than before shows that the first model answered and no second one was
        // tried.
        ASSERT_EQ(fake.requests().size(), before + 1);
        const auto sent = fake.requests().back().json();
        const auto &parts = sent["contents"][0]["parts"];
        EXPECT_EQ(sent["contents"][0]["role"], "user");
        // The picture comes first and the text last; without a picture the text is the sole part.
        ASSERT_EQ(parts.size(), c.picture ? 2u : 1u) << c.game;
        if (c.picture) {
            EXPECT_EQ(parts[0].dump(), R"({"inlineData":{"mimeType":"image/png","data":"UE5H"}})");
        }
        EXPECT_EQ(parts.back()["text"], c.userText) << c.game;
        const auto &config = sent["generationConfig"];
        EXPECT_EQ(config["responseMimeType"], "application/json");
        EXPECT_EQ(config["temperature"].get<double>(), c.temperature) << c.game;
        EXPECT_EQ(config["responseSchema"]["required"].get<std::vector<std::string>>(), c.members) << c.game;
        // With as many properties as required names, no member can be optional or left out of the
        // required list.
        EXPECT_EQ(config["responseSchema"]["properties"].size(), c.members.size()) << c.game;
        EXPECT_FALSE(sent["systemInstruction"]["parts"][0]["text"].get<std::string>().empty());
        EXPECT_EQ(reply.result->dump(), R"({"ok":true})");
        if (std::string_view(c.game) == "riddles") {
            EXPECT_EQ(config["responseSchema"]["properties"]["riddles"]["items"]["required"].dump(),
                      R"(["clue","answer"])");
        }
    }
}

// Covers the ways an answer is read: JSON in a code fence, the first of two objects amid chatter,
// a plain list for guess, and two answers that cannot be read and so end up in the reply file.
TEST_F(GameTest, AnswersAreReadLenientlyOrLeftInTheReplyFile) {
    const auto victim = dir.file("victim");
    writeFile(victim, "precious");
    // The reply file starts out as a link to another file. Writing must replace the link, not
    // follow it, and the last line of the test checks that the target kept its content.
    ASSERT_EQ(::symlink(victim.c_str(), replyFile.c_str()), 0);
    struct Case {
        const char *game;
        std::string answer;
        std::string result;  // empty: unreadable, left in the reply file
    } cases[] = {
        {"math", "```json\n{\"problem\":\"2+2\",\"answer\":\"4\",\"steps\":[]}\n```",
         R"({"answer":"4","problem":"2+2","steps":[]})"},
        {"judge", "Sure! {\"read\":\"cats\",\"correct\":true} {\"read\":\"x\"}", R"({"correct":true,"read":"cats"})"},
        {"guess", "1. Cat\n2. Dog\n3. Fox\n4. Owl", R"({"guesses":["cat","dog","fox"]})"},
        {"guess", "{\"guesses\": broken", ""},
        {"transcribe", "I can't read this page.", ""},
    };
    for (const auto &c : cases) {
        fake.answer(jsonAnswer(200, answerBody({c.answer})));
        const auto reply = game(playing(c.game), replyFile);
        // The broken guess answer lands here because its one piece contains a brace and a colon,
        // which plainGuesses rejects, so no guess is left.
        if (c.result.empty()) {
            EXPECT_FALSE(reply.ok) << c.game;
            EXPECT_EQ(reply.code, codes::kOther);
            EXPECT_EQ(reply.error, "The AI's answer couldn't be read. Please try again.");
            EXPECT_FALSE(std::filesystem::is_symlink(replyFile));
            EXPECT_EQ(readFile(replyFile), c.answer) << c.game;
            struct stat st{};
            ASSERT_EQ(::stat(replyFile.c_str(), &st), 0);
            // The file holds what a person wrote or asked, so just its owner may read and write
            // it.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            EXPECT_TRUE(reply.ok) << c.game << ": " << reply.error;
            // Members are sorted before comparing, so the expected text does not depend on the
            // order in which the service sent them.
            EXPECT_EQ(base::sortedObject(*reply.result).dump(), c.result) << c.game;
        }
    }
    EXPECT_EQ(readFile(victim), "precious");
}

// The first two calls fail before anything is sent, which the empty request list proves; the third
// one reaches the service and meets the 500.
TEST_F(GameTest, FailuresBeforeAndDuringTheCall) {
    fake.answer(jsonAnswer(500, "down"));
    auto unknown = playing("chess");
    EXPECT_EQ(game(unknown, replyFile).error, "unknown game");
    auto missing = playing("math");
    missing.image = dir.file("gone.png");
    const auto unread = game(missing, replyFile);
    EXPECT_EQ(unread.code, codes::kOther);
    // rfind with position 0 tests for a prefix. What follows it is the system's own message and is
    // left open.
    EXPECT_EQ(unread.error.rfind("Couldn't read the picture: ", 0), 0u) << unread.error;
    EXPECT_TRUE(fake.requests().empty());

    const auto failed = game(playing("math"), replyFile);
    EXPECT_EQ(failed.error, "Gemini is busy right now. Please try again in a moment.");
    // The reply file is for answers that came but could not be read; a failed call must not create
    // one.
    EXPECT_FALSE(vesk::testing::fileExists(replyFile));
}

// Checks the three ways a blank model is settled: guess gets the light model, another game gets
// the first built-in one, and a request with a base of its own is refused.
TEST_F(GameTest, GuessUsesTheLightModelOnlyWithoutModelAndBase) {
    fake.answer(jsonAnswer(200, answerBody({R"({"guesses":["cat"]})"})));
    auto light = playing("guess");
    light.model = "";
    const auto reply = game(light, replyFile);
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.model, "gemini-flash-lite-latest");
    EXPECT_EQ(fake.requests().back().model, "gemini-flash-lite-latest");

    auto math = playing("math");
    math.model = "";
    EXPECT_EQ(game(math, replyFile).model, "gemini-flash-latest");

    // The count is taken here because the calls above already reached the fake; the refusals below
    // must leave it unchanged.
    const auto before = fake.requests().size();
    for (const char *base : {"https://api.anthropic.com", "https://openrouter.ai/api/v1"}) {
        auto elsewhere = playing("guess");
        elsewhere.model = "";
        elsewhere.base = base;
        const auto refused = game(elsewhere, replyFile);
        EXPECT_EQ(refused.code, codes::kOther) << base;
        EXPECT_EQ(refused.error, "Choose a model in the helper's settings (⋯).") << base;
    }
    EXPECT_EQ(fake.requests().size(), before);
}

// The event mode shares the fixture's picture and reply file. Its requests name no game and carry
// a fixed day, so the prompt can be compared with known words.
class EventTest : public GameTest {
protected:
    Request entry() {
        Request request = playing("", "", true);
        request.today = "Friday, 18 December 2026";
        return request;
    }
};

// The prompt must contain the day and no trace of the placeholder it replaced. A placeholder left
// in would leave the service without a day to count from.
TEST_F(EventTest, SendsThePromptWithTodayAndTheNineMemberSchema) {
    fake.answer(jsonAnswer(200, answerBody({R"({"readable":true,"title":"x"})"})));
    const auto reply = readEvent(entry(), replyFile);
    ASSERT_TRUE(reply.ok) << reply.error;
    const auto sent = fake.requests().back().json();
    const auto prompt = sent["systemInstruction"]["parts"][0]["text"].get<std::string>();
    EXPECT_NE(prompt.find("Today is Friday, 18 December 2026"), std::string::npos);
    EXPECT_EQ(prompt.find("{{TODAY}}"), std::string::npos);
    const auto &parts = sent["contents"][0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["inlineData"]["data"], "UE5H");
    EXPECT_EQ(parts[1]["text"], "Read this calendar entry.");
    const auto &config = sent["generationConfig"];
    EXPECT_EQ(config["temperature"], 0.1);
    EXPECT_EQ(config["responseMimeType"], "application/json");
    EXPECT_EQ(config["responseSchema"]["required"].dump(),
              R"(["title","date","start","end","allDay","location","repeat","task","readable"])");
    // Names and types are joined in the order they were sent, so one comparison covers the names,
    // the types, their order and any extra member.
    std::string types;
    for (const auto &[name, property] : config["responseSchema"]["properties"].items())
        types += name + "=" + property["type"].get<std::string>() + " ";
    EXPECT_EQ(types, "title=STRING date=STRING start=STRING end=STRING allDay=BOOLEAN location=STRING "
                     "repeat=STRING task=BOOLEAN readable=BOOLEAN ");
}

TEST_F(EventTest, OnlyAReadableEventIsPassedOn) {
    const std::string event =
        R"({"title":"Lunch <Maria> & Tom","date":"2026-12-18","start":"12:00","end":"13:30","allDay":false,)"
        R"("location":"Café","repeat":"","task":false,"readable":true,"extra":1})";
    struct Case {
        const char *name;
        std::string answer;
        std::string line;  // the exact reply line
    } cases[] = {
        {"fenced and sorted", "```json\n" + event + "\n```",
         R"({"event":{"allDay":false,"date":"2026-12-18","end":"13:30","extra":1,"location":"Café","readable":true,)"
         R"("repeat":"","start":"12:00","task":false,"title":"Lunch \u003cMaria\u003e \u0026 Tom"},"ok":true,)"
         R"("model":"gemini-test"})"},
        {"the first of two objects", R"({"readable":true,"title":"A"} {"readable":false})",
         R"({"event":{"readable":true,"title":"A"},"ok":true,"model":"gemini-test"})"},
        {"readable as text", R"({"title":"A","readable":"true"})",
         R"({"ok":false,"code":"unreadable","error":"The writing couldn't be read. Try writing a little larger."})"},
        {"readable false", R"({"title":"","readable":false})",
         R"({"ok":false,"code":"unreadable","error":"The writing couldn't be read. Try writing a little larger."})"},
        {"readable missing", R"({"title":"A"})",
         R"({"ok":false,"code":"unreadable","error":"The writing couldn't be read. Try writing a little larger."})"},
        {"no JSON", "Dentist on Tuesday",
         R"({"ok":false,"code":"other","error":"The AI's answer couldn't be read. Please try again."})"},
    };
    for (const auto &c : cases) {
        fake.answer(jsonAnswer(200, answerBody({c.answer})));
        const auto reply = readEvent(entry(), replyFile);
        EXPECT_EQ(*base::encodeLine(encodeReply(reply)), c.line) << c.name;
    }
    // The answer without JSON is the one reported as other rather than unreadable, and its raw
    // text is what remains in the file.
    EXPECT_EQ(readFile(replyFile), "Dentist on Tuesday");
}

// An empty path means nothing was written, while a path that cannot be opened is a failure to
// read; they have different codes and messages, and neither sends a request.
TEST_F(EventTest, PictureFailures) {
    auto none = entry();
    none.image = "";
    const auto first = readEvent(none, replyFile);
    EXPECT_EQ(first.code, codes::kUnreadable);
    EXPECT_EQ(first.error, "Write the event first.");
    auto gone = entry();
    gone.image = dir.file("gone.png");
    const auto unread = readEvent(gone, replyFile);
    EXPECT_EQ(unread.code, codes::kOther);
    EXPECT_EQ(unread.error.rfind("Couldn't read the writing: ", 0), 0u) << unread.error;
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace vesk::ai
