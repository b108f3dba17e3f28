// The ask mode against a fake Gemini: what is sent, the partial lines while
// the answer streams, and the final line.
#include "veskmail/cmd/vesk-ai/ask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-ai/answer_prompt.h"
#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::answerBody;
using testing::apiErrorBody;
using testing::Chunk;
using testing::event;
using testing::jsonAnswer;
using testing::streamAnswer;
using vesk::testing::TempDir;
using vesk::testing::writeFile;

// The length is given because the bytes contain zeros, at which a plain C string would end: 8
// bytes of PNG signature, 4 of chunk length and 4 of "IHDR".
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Thursday 17 December 2026, 23:30 UTC: already Friday in Berlin.
std::chrono::system_clock::time_point lateEvening() {
    return std::chrono::system_clock::from_time_t(1797550200);
}

// A steady clock that moves on by a second each time it is read, so every
// piece may write a partial line.
AskClocks clocks() {
    AskClocks c;
    c.wall = lateEvening;
    // The time sits behind a shared pointer, so copies of this clock go on from the same moment
    // instead of each starting afresh.
    c.steady = [t = std::make_shared<std::chrono::steady_clock::time_point>()] { return *t += 1s; };
    return c;
}

// Gives each test the fake service, a temporary folder for the picture and its side files, and a
// fixed time zone. Tests queue an answer with fake.answer, ask through askWith, and then look at
// the reply, the collected partial lines and the body that was sent.
class AskTest : public testing::FakeGeminiTest {
protected:
    void SetUp() override {
        FakeGeminiTest::SetUp();
        // The zone member has set TZ by now, but localtime_r need not notice a changed TZ by
        // itself, so it is read in here.
        tzset();
    }

    Reply askWith(Request request) { return ask(std::move(request), [this](const Reply &r) { partials.push_back(r); }, clocks()); }

    // The body of the latest request. EXPECT is used and an empty value returned because the
    // ASSERT macros only work in functions that return void.
    Json sentBody() {
        const auto requests = fake.requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? Json() : requests.back().json();
    }

    std::vector<Reply> partials;
    TempDir dir;
    // In winter Berlin is one hour ahead of UTC, so 23:30 on the 17th becomes 00:30 on the 18th. A
    // date taken in UTC by mistake would therefore fail the prompt check.
    vesk::testing::ScopedEnv zone{"TZ", "Europe/Berlin"};
};

// Follows a typed question all the way through: the spaces around it are trimmed before sending,
// and the answer comes back split and tidied. With no picture there is no folder to look in, so
// web search is on and no history is sent.
TEST_F(AskTest, ATypedQuestionIsAskedWithoutHistoryAndWithWebSearch) {
    fake.answer(streamAnswer({{event("Q: What is 2+2?\n\n## Sum\n* It is **4**.")}}));
    Request request = keyed();
    request.text = "  What is 2+2?  ";
    const auto reply = askWith(request);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.question, "What is 2+2?");
    EXPECT_EQ(reply.answer, "Sum\n• It is 4.");
    EXPECT_EQ(reply.model, "gemini-flash-latest");

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-flash-latest:streamGenerateContent?alt=sse");
    const auto body = requests[0].json();
    // A single entry shows that neither history nor the follow-on sentence was added.
    EXPECT_EQ(body["contents"],
              Json::parse(R"([{"role":"user","parts":[{"text":"Question: What is 2+2?"}]}])"));
    EXPECT_EQ(body["generationConfig"], Json::parse(R"({"temperature":0.4,"maxOutputTokens":4096})"));
    EXPECT_EQ(body["tools"], Json::parse(R"([{"google_search":{}}])"));
    const std::string prompt = body["systemInstruction"]["parts"][0]["text"];
    EXPECT_EQ(prompt, std::string(kAnswerPrompt) + "Friday 18 December 2026 (the tablet's date).\n\n" + kWebParagraph);
    // Guards the open ending of the prompt, without which the date would not fit the sentence.
    EXPECT_EQ(std::string(kAnswerPrompt).substr(std::string(kAnswerPrompt).size() - 9), "Today is ");
}

TEST_F(AskTest, APictureQuestionSendsThePictureAndTheTypedText) {
    writeFile(dir.file("page/question.png"), kPng);
    // The newline after the 0 is trimmed, so this still turns web search off.
    writeFile(dir.file("page/web"), "0\n");
    fake.answer(streamAnswer({{event("Q: Which bird?\n\nA robin.")}}));
    Request request = keyed("gemini-own");
    request.image = dir.file("page/question.png");
    request.text = "the red one";
    const auto reply = askWith(request);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.model, "gemini-own");
    const auto body = sentBody();
    const auto &parts = body["contents"][0]["parts"];
    // The order matters as well as the number: the picture, the sentence about it, then the typed
    // text.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], inlinePart("image/png", kPng));
    EXPECT_EQ(parts[1]["text"], "Here is my handwritten question.");
    EXPECT_EQ(parts[2]["text"], "Question: the red one");
    // With web search off, both traces of it must be gone: the tool here and the paragraph in the
    // prompt below.
    EXPECT_FALSE(body.contains("tools"));
    const std::string prompt = body["systemInstruction"]["parts"][0]["text"];
    EXPECT_EQ(prompt.find(kWebParagraph), std::string::npos);
}

TEST_F(AskTest, NothingToAskOrAnUnreadablePictureFailsBeforeSending) {
    Request empty = keyed();
    empty.text = " \n ";
    // The typed text trims to nothing and there is no picture, so the list of parts stays empty.
    const auto nothing = askWith(empty);
    EXPECT_EQ(nothing.code, "unreadable");
    EXPECT_EQ(nothing.error, "Write a question first.");

    Request missing = keyed();
    missing.image = dir.file("gone.png");
    const auto unreadable = askWith(missing);
    EXPECT_EQ(unreadable.code, "other");
    EXPECT_EQ(unreadable.error, "Couldn't read the writing: open " + dir.file("gone.png") + ": No such file or directory");
    // Covers both requests above: each failed before anything was sent.
    EXPECT_TRUE(fake.requests().empty());
}

// Shows that partial lines come out during the stream and are not saved up for the end. The
// answer's last chunk carries a function that waits for the first partial line; if lines came only
// after the stream, that wait would run out and the flag would stay false.
TEST_F(AskTest, PartialLinesArriveWhileTheStreamIsOpen) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Reply> seen;
    bool sawPartialBeforeEnd = false;
    const auto waitForPartial = [&] {
        // wait_for gives the mutex back while it waits, so the partial callback can add its line.
        // It returns the condition's value, which is false if ten seconds pass without a line.
        std::unique_lock lock(mutex);
        sawPartialBeforeEnd = changed.wait_for(lock, 10s, [&] { return !seen.empty(); });
    };
    fake.answer(streamAnswer({
        {event("Q")},
        {event(": What is")},
        {event(" 2+2?")},
        {event("\n\n")},
        {event("It is")},
        {event(" **4**."), 0ms, waitForPartial},
    }));
    Request request = keyed();
    request.text = "What is 2+2?";
    const auto reply = ask(
        request,
        [&](const Reply &line) {
            // The lock is needed because the waiting function and this callback share seen and may
            // run on different threads.
            std::lock_guard lock(mutex);
            seen.push_back(line);
            changed.notify_all();
        },
        clocks());
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(sawPartialBeforeEnd);
    // Six pieces give only two lines: the first four hold just the question and the blank line,
    // and a line is written only once there is answer text.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].partial);
    EXPECT_EQ(seen[0].question, "What is 2+2?");
    EXPECT_EQ(seen[0].answer, "It is");
    // Partial lines keep the Markdown marks; tidy is applied only to the final answer.
    EXPECT_EQ(seen[1].answer, "It is **4**.");
    EXPECT_EQ(reply.answer, "It is 4.");
    EXPECT_FALSE(reply.partial);
}

// The text has no newline, so splitQA puts all of it in the question and the answer stays empty.
// No partial line may appear either.
TEST_F(AskTest, AnAnswerThatIsOnlyTheQuestionLineIsEmpty) {
    fake.answer(streamAnswer({{event("Q: just the question")}}));
    Request request = keyed();
    request.text = "x";
    const auto reply = askWith(request);
    EXPECT_EQ(reply.code, "other");
    EXPECT_EQ(reply.error, "The AI helper sent back an empty answer. Please try again.");
    EXPECT_TRUE(partials.empty());
}

// Writes eight turns, of which the first two must be dropped, and makes the newest answer too long
// so that the cut is tested as well.
TEST_F(AskTest, TheLastSixTurnsAreSentWithTheFollowOnSentence) {
    Json turns = Json::array();
    for (int i = 1; i <= 8; ++i)
        turns.push_back({{"q", "question " + std::to_string(i)}, {"a", "answer " + std::to_string(i)}});
    // 2999 bytes, then a two-byte character across the 3000th byte.
    const std::string longAnswer = std::string(2999, 'x') + "é and so on";
    // Index 7 is the eighth turn, which is among those sent. Cutting at exactly 3000 bytes would
    // split the é, so only the 2999 x's may remain before the ellipsis.
    turns[7]["a"] = longAnswer;
    writeFile(dir.file("q.png"), kPng);
    writeFile(dir.file("conversation.json"), turns.dump());
    fake.answer(streamAnswer({{event("Q: q\n\nA")}}));
    Request request = keyed();
    request.image = dir.file("q.png");
    ASSERT_TRUE(askWith(request).ok);

    const auto contents = sentBody()["contents"];
    // Six turns of two entries each, plus the current question.
    ASSERT_EQ(contents.size(), 13u);
    for (int turn = 0; turn < 6; ++turn) {
        // Turns 1 and 2 were dropped, so the first one sent is number 3.
        const int n = turn + 3;
        EXPECT_EQ(contents[2 * turn], content("user", Json::array({textPart(
                                                          "(My handwritten question, as you read it:) question " +
                                                          std::to_string(n))})));
        const std::string answer = n == 8 ? std::string(2999, 'x') + "…" : "answer " + std::to_string(n);
        EXPECT_EQ(contents[2 * turn + 1], content("model", Json::array({textPart("Q: question " + std::to_string(n) +
                                                                                  "\n\n" + answer)})));
    }
    const auto &current = contents[12];
    EXPECT_EQ(current["role"], "user");
    EXPECT_EQ(current["parts"].back()["text"], "This follows on from our conversation above.");
    // The picture, the sentence about it and the follow-on sentence; no text was typed.
    EXPECT_EQ(current["parts"].size(), 3u);
}

TEST_F(AskTest, BrokenOrEmptyHistoryIsNoHistory) {
    // An empty list, an object instead of a list, a question that is not a string, and text that
    // is not JSON: none of them may make the question fail.
    for (const char *conversation : {"[]", "{\"q\":\"not a list\"}", "[{\"q\":5}]", "not json"}) {
        writeFile(dir.file("q.png"), kPng);
        writeFile(dir.file("conversation.json"), conversation);
        fake.answer(streamAnswer({{event("Q: q\n\nA")}}));
        Request request = keyed();
        request.image = dir.file("q.png");
        ASSERT_TRUE(askWith(request).ok) << conversation;
        const auto contents = sentBody()["contents"];
        ASSERT_EQ(contents.size(), 1u) << conversation;
        // Just the picture and its sentence, since the follow-on sentence depends on there being
        // history.
        EXPECT_EQ(contents[0]["parts"].size(), 2u) << "no follow-on sentence: " << conversation;
    }
}

// Reads as a rule for the side file: unexpected content such as "00" or "off" leaves web search
// on.
TEST(WebOn, OnlyExactlyZeroTurnsWebSearchOff) {
    TempDir dir;
    struct Case {
        const char *content;  // nullptr: no file
        bool on;
    } cases[] = {
        {"0", false}, {"0\n", false}, {"  0 \r\n", false}, {"00", true}, {"off", true},
        {"", true},   {"1", true},    {nullptr, true},
    };
    const auto picture = dir.file("q.png");
    for (const auto &c : cases) {
        // Clears the file of the previous case, so that the case without content really finds
        // none.
        std::filesystem::remove(dir.file("web"));
        if (c.content)
            writeFile(dir.file("web"), c.content);
        EXPECT_EQ(webOn(picture), c.on) << (c.content ? c.content : "(no file)");
    }
    // Possible because the last case above leaves no file of that name.
    std::filesystem::create_directory(dir.file("web"));
    EXPECT_TRUE(webOn(picture)) << "a folder named web";
    EXPECT_TRUE(webOn(""));
}

// Calls askBody directly, without files or a service. A base of only spaces counts as Gemini. For
// another service the tools are left out but the web paragraph stays, as it follows the web flag
// alone.
TEST(AskBody, ToolsOnlyWithWebSearchOnAndGemini) {
    struct Case {
        bool web;
        const char *base;
        bool tools;
    } cases[] = {
        {true, "", true},
        {true, "  ", true},
        {false, "", false},
        {true, "https://api.openai.com/v1", false},
    };
    for (const auto &c : cases) {
        Request request;
        request.web = c.web;
        request.base = c.base;
        const auto body = askBody(Json::array({textPart("Question: x")}), request, {}, "Thursday 17 December 2026");
        EXPECT_EQ(body.contains("tools"), c.tools) << c.web << " " << c.base;
        const std::string prompt = body["systemInstruction"]["parts"][0]["text"];
        EXPECT_EQ(prompt.find(kWebParagraph) != std::string::npos, c.web);
    }
}

// One moment is written in three zones and falls on two different days. The last case is midnight
// UTC on the 2nd and shows that a one-digit day gets no leading zero.
TEST(TabletDate, WritesTheLocalDateInEnglish) {
    struct Case {
        const char *zone;
        std::time_t at;
        const char *date;
    } cases[] = {
        {"UTC", 1797550200, "Thursday 17 December 2026"},
        {"Europe/Berlin", 1797550200, "Friday 18 December 2026"},
        {"America/New_York", 1797550200, "Thursday 17 December 2026"},
        {"UTC", 1772409600, "Monday 2 March 2026"},
    };
    for (const auto &c : cases) {
        vesk::testing::ScopedEnv zone("TZ", c.zone);
        // Has to follow each change of TZ, or the date could still be worked out in the zone of
        // the previous case.
        tzset();
        EXPECT_EQ(tabletDate(std::chrono::system_clock::from_time_t(c.at)), c.date) << c.zone;
    }
    // The last case's zone has gone out of scope, so TZ is read once more to keep that zone from
    // lingering into later tests.
    tzset();
}

// Covers failures by HTTP status and one in the middle of a stream. In that last case some answer
// text has already arrived, yet the final reply must be the failure and not the half answer.
TEST_F(AskTest, StreamingFailuresAreTheFinalLine) {
    struct Case {
        testing::Answer answer;
        const char *code;
        std::string error;
    } cases[] = {
        {jsonAnswer(400, apiErrorBody(400, "API key not valid. Please pass a valid API key.")), "other",
         "Gemini error 400: API key not valid. Please pass a valid API key."},
        {jsonAnswer(402, apiErrorBody(402, "pay")), "quota",
         "Gemini: the account is out of credit. Add credit, or choose another model or service in the helper's "
         "settings (⋯)."},
        {jsonAnswer(429, apiErrorBody(429, "slow")), "quota",
         "The free Gemini allowance is used up for now. Wait a minute and try again (if the daily limit is reached, "
         "it renews tomorrow)."},
        {streamAnswer({{event("Q: x\n\nSome")}, {"data: {\"promptFeedback\":{\"blockReason\":\"OTHER\"}}\n\n"}}), "other",
         "Gemini declined to answer this question."},
    };
    for (const auto &c : cases) {
        fake.answer(c.answer);
        Request request = keyed();
        request.text = "x";
        const auto reply = askWith(request);
        EXPECT_FALSE(reply.ok);
        EXPECT_FALSE(reply.partial);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.error, c.error);
    }
}

// A base address sends the question to that service, so the failed name lookup is reported under
// its name, OpenAI, and the fake Gemini must receive nothing.
TEST_F(AskTest, AnotherServiceIsAskedInsteadOfGemini) {
    // The fake name server knows only Gemini's host here.
    Request request = keyed("gpt-x");
    request.base = "https://api.openai.com/v1";
    request.text = "x";
    const auto reply = askWith(request);
    EXPECT_EQ(reply.code, "offline");
    EXPECT_EQ(reply.error, "Can't reach OpenAI. Check that Wi-Fi is connected.");
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace vesk::ai
