// The Claude adapter against a fake Messages service under Anthropic's host.
#include "veskmail/cmd/vesk-ai/claude.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::Captured;
using testing::Chunk;
using testing::jsonAnswer;
using testing::kAnthropicHost;
using testing::streamAnswer;

// Makes the body of a one-shot answer with one text block for each string, so {" ", "\n"} gives
// two blocks whose joined text is blank.
std::string textAnswer(const std::vector<std::string> &texts) {
    Json blocks = Json::array();
    for (const auto &text : texts)
        blocks.push_back({{"type", "text"}, {"text", text}});
    return Json{{"content", blocks}}.dump();
}

// The empty line after the data line closes the event, as server-sent events require.
std::string sse(const Json &event) { return "data: " + event.dump() + "\n\n"; }
// The type can be changed because only the start of a text block may add a paragraph break; a tool
// block must add nothing.
std::string blockStart(const char *type = "text") {
    return sse({{"type", "content_block_start"}, {"content_block", {{"type", type}}}});
}
std::string delta(const std::string &text) {
    return sse({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}});
}
// Has the same JSON as errorBody, but framed as an event inside a stream that began with status
// 200; errorBody stands for the whole body of a failed response.
std::string errorEvent(const char *type, const char *message) {
    return sse({{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}
std::string errorBody(const char *type, const std::string &message) {
    return Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

// The smallest useful body: one user turn with one text part, and no system instruction or
// settings.
Json userBody() { return Json{{"contents", Json::array({content("user", Json::array({textPart("hi")}))})}}; }

class ClaudeTest : public testing::FakeApiTest {
protected:
    // The path is added to the base address, which lets a test try different spellings of the same
    // service.
    Request claude(const std::string &path = "") const { return keyed(kAnthropicHost, "claude-test", path); }
};

// Each spelling of the base must lead to the same target. For "/v1//" the slashes are cut to leave
// "/v1", that suffix is removed, and "/v1/messages" is added.
TEST_F(ClaudeTest, EveryBaseFormPostsToOneEndpointWithKeyAndVersion) {
    fake.answer(jsonAnswer(200, textAnswer({"fine"})));
    for (const std::string path : {"", "/", "/v1", "/v1/", "/v1//"}) {
        auto request = claude(path);
        // Blanks and a line feed around the base check that it is trimmed before the slashes and
        // "/v1" are looked for; a trailing blank would otherwise hide both.
        request.base = "  " + request.base + " \n";
        // The fake keeps the requests of earlier rounds, so the count is taken first and the check
        // below is for a growth of exactly one.
        const auto before = fake.requests().size();
        const auto result = callAny(userBody(), 10s, request);
        EXPECT_TRUE(result.reply.ok) << path << ": " << result.reply.error;
        EXPECT_EQ(result.text, "fine");
        EXPECT_EQ(result.model, "claude-test");
        const auto requests = fake.requests();
        // Stops the test on a mismatch, because back() below must find the request sent in this
        // round.
        ASSERT_EQ(requests.size(), before + 1) << path;
        const auto &sent = requests.back();
        EXPECT_EQ(sent.target, "/v1/messages") << path;
        EXPECT_EQ(sent.headers.find("x-api-key")->second, "test-key");
        EXPECT_EQ(sent.headers.find("anthropic-version")->second, "2023-06-01");
        EXPECT_EQ(sent.contentType, "application/json");
    }
}

// Checks the translation without a server, first with a history, a picture and a schema, then with
// a token limit, web search and streaming.
TEST(ClaudeBody, TranslatesHistoryPicturesAndSettings) {
    Json body = Json::object();
    body["systemInstruction"] = systemInstruction("Be brief.");
    // The model turn has two parts that must be joined into one string, while user turns stay
    // lists of blocks. The empty text part beside the picture must vanish, leaving two blocks in
    // the last turn.
    body["contents"] = Json::array({
        content("user", Json::array({textPart("first")})),
        content("model", Json::array({textPart("Q: first"), textPart("\n\nan answer")})),
        content("user", Json::array({inlinePart("image/png", "PNG"), textPart(""), textPart("what is it?")})),
    });
    // The temperature must not appear in the result, and the schema must turn up as instruction
    // text after "Be brief." in the system member.
    body["generationConfig"] = Json{{"temperature", 0.2},
                                    {"responseMimeType", "application/json"},
                                    {"responseSchema", Json::parse(R"({"type":"OBJECT","properties":{"a":{"type":"STRING"}}})")}};
    Request request;
    request.model = "claude-x";
    const auto out = claudeBody(body, false, request);
    // No maxOutputTokens was set, so the default 2048 is expected. The picture's bytes "PNG"
    // arrive in base64 as "UE5H".
    EXPECT_EQ(out.dump(),
              Json({{"model", "claude-x"},
                    {"max_tokens", 2048},
                    {"messages", Json::array({
                                     {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "first"}}})}},
                                     {{"role", "assistant"}, {"content", "Q: first\n\nan answer"}},
                                     {{"role", "user"},
                                      {"content", Json::array({{{"type", "image"},
                                                                {"source", {{"type", "base64"},
                                                                            {"media_type", "image/png"},
                                                                            {"data", "UE5H"}}}},
                                                               {{"type", "text"}, {"text", "what is it?"}}})}},
                                 })},
                    {"system", "Be brief." + jsonInstruction(R"({"type":"OBJECT","properties":{"a":{"type":"STRING"}}})")}})
                  .dump());

    // Replacing the whole object also takes away the schema. With the system instruction erased as
    // well, the system text is blank and the member must be left out altogether.
    body["generationConfig"] = Json{{"maxOutputTokens", 300}};
    body.erase("systemInstruction");
    request.web = true;
    const auto streamed = claudeBody(body, true, request);
    EXPECT_EQ(streamed["max_tokens"], 300);
    EXPECT_FALSE(streamed.contains("system"));
    EXPECT_FALSE(streamed.contains("temperature"));
    EXPECT_EQ(streamed["tools"].dump(), R"([{"type":"web_search_20250305","name":"web_search","max_uses":3}])");
    EXPECT_EQ(streamed["stream"], true);
}

// Runs each case one-shot and streamed, since both ways share the retry loop. Only a 400 whose
// body mentions the web, on a request that asked for web search, may cause a second request.
TEST_F(ClaudeTest, WebSearchIsDroppedOnceThenTheRefusalIsReported) {
    // The message contains "web", which is the word the retry looks for in the error body.
    const auto refusal = errorBody("invalid_request_error", "web search is not enabled for this organization");
    // 0: the answer, one-shot or streamed.
    struct Case {
        const char *name;
        bool web;
        // Each list ends with a good answer, even where it must not be reached: a needless extra
        // request would then come back as "found" and fail the checks.
        std::vector<std::pair<int, std::string>> answers;
        std::vector<bool> tools;  // per request sent
        std::string error;        // empty: "found" is the answer
    } cases[] = {
        {"retry answers", true, {{400, refusal}, {0, ""}}, {true, false}, ""},
        {"second refusal", true, {{400, refusal}, {400, refusal}, {0, ""}}, {true, false},
         "Claude error 400: web search is not enabled for this organization"},
        {"no web, no retry", false, {{400, refusal}, {0, ""}}, {false},
         "Claude error 400: web search is not enabled for this organization"},
        {"a 400 not about the web", true, {{400, errorBody("invalid_request_error", "bad image")}, {0, ""}}, {true},
         "Claude error 400: bad image"},
    };
    for (const auto &c : cases) {
        for (const bool streaming : {false, true}) {
            std::vector<testing::Answer> answers;
            for (const auto &[status, body] : c.answers) {
                if (status != 0)
                    answers.push_back(jsonAnswer(status, body));
                else if (streaming)
                    answers.push_back(streamAnswer({{delta("found")}}));
                else
                    answers.push_back(jsonAnswer(200, textAnswer({"found"})));
            }
            fake.answer(testing::inTurn(answers));
            // Built anew for each run, as web differs from case to case.
            auto request = claude();
            request.web = c.web;
            const auto before = fake.requests().size();
            // The callback does nothing but must be there, because callClaude streams only when it
            // is given one.
            const auto result = streaming ? streamAny(userBody(), 10s, request, [](std::string_view) {})
                                          : callAny(userBody(), 10s, request);
            const auto requests = fake.requests();
            // The loop below reads requests[before + i] for each expected entry, so a wrong count
            // has to stop the test here.
            ASSERT_EQ(requests.size() - before, c.tools.size()) << c.name << (streaming ? " streaming" : "");
            for (std::size_t i = 0; i < c.tools.size(); ++i) {
                const auto sent = requests[before + i].json();
                EXPECT_EQ(sent.contains("tools"), c.tools[i]) << c.name << " request " << i;
                // The stream flag must be the same on the first request and on the retry, which
                // may change nothing but the tool.
                EXPECT_EQ(sent.contains("stream"), streaming) << c.name;
            }
            EXPECT_EQ(result.reply.ok, c.error.empty()) << c.name;
            EXPECT_EQ(result.reply.error, c.error) << c.name;
            // A failed call must leave the text empty in both modes.
            EXPECT_EQ(result.text, c.error.empty() ? "found" : "") << c.name;
        }
    }
}

// Compares what the callback received piece by piece with the final result, since the two can
// differ when a stream fails.
TEST_F(ClaudeTest, StreamsSeparateBlocksAndReportsErrorEvents) {
    const auto stop = sse({{"type", "message_stop"}});
    // In the first case the tool block adds no break, but the next text block finds the text
    // ending in "up." and adds "\n\n". The delta behind the stop event must not arrive. In the
    // second case the text already ends in a line feed, so nothing is added.
    struct Case {
        const char *name;
        std::vector<std::string> events;
        // The pieces expected at the callback, in order, with each added paragraph break as a
        // piece of its own.
        std::vector<std::string> pieces;
        bool ok;
        std::string text;  // the answer, or the error sentence
    } cases[] = {
        {"two blocks become paragraphs",
         {blockStart(), delta("Looking it up."), blockStart("server_tool_use"), blockStart(), delta("Found it."), stop,
          delta("after the stop")},
         {"Looking it up.", "\n\n", "Found it."},
         true,
         "Looking it up.\n\nFound it."},
        {"a block after a line feed needs no separator",
         {blockStart(), delta("line\n"), blockStart(), delta("next"), stop},
         {"line\n", "next"},
         true,
         "line\nnext"},
        {"overloaded first", {errorEvent("overloaded_error", "Overloaded"), delta("late")}, {}, false,
         "Claude is busy right now. Please try again in a moment."},
        {"a plain error gets the name", {"data: not json\n\n", errorEvent("api_error", "Internal server error")}, {},
         false, "Claude: Internal server error"},
        {"a named error stays as it is", {errorEvent("api_error", "Claude hit a snag")}, {}, false, "Claude hit a snag"},
        {"text is kept when an error follows", {blockStart(), delta("partial answer"), errorEvent("api_error", "boom")},
         {"partial answer"}, true, "partial answer"},
        {"only blanks", {blockStart(), delta("  \n"), stop}, {"  \n"}, false,
         "Claude sent back an empty answer. Please try again."},
    };
    for (const auto &c : cases) {
        std::vector<Chunk> chunks;
        // Each event travels in its own chunk, so events do not share a chunk or get split across
        // two.
        for (const auto &event : c.events)
            chunks.push_back({event});
        fake.answer(streamAnswer(chunks));
        std::vector<std::string> pieces;
        const auto result =
            streamAny(userBody(), 10s, claude(), [&](std::string_view piece) { pieces.emplace_back(piece); });
        // In the blanks case the piece "  \n" has already gone out although the reply then fails,
        // so pieces are compared in failing cases too.
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(result.reply.ok, c.ok) << c.name;
        EXPECT_EQ(c.ok ? result.text : result.reply.error, c.text) << c.name;
        // A good reply has an empty code; the stream failures tested here all end as kOther.
        EXPECT_EQ(result.reply.code, c.ok ? "" : codes::kOther) << c.name;
        // The model is named after a failure as well, because it is set before the request goes
        // out.
        EXPECT_EQ(result.model, "claude-test");
    }
}

// Covers the answers that come with status 200 and are still failures: a body that is no JSON,
// content that is no list, and text that is only blanks.
TEST_F(ClaudeTest, OneShotAnswersAndTheBlankModel) {
    struct Case {
        const char *name;
        std::string body;
        bool ok;
        // The answer when ok is true, otherwise the error sentence.
        std::string text;
    } cases[] = {
        {"text blocks joined, tool blocks skipped",
         Json{{"content", Json::array({{{"type", "text"}, {"text", "one "}},
                                       {{"type", "server_tool_use"}, {"name", "web_search"}},
                                       {{"type", "text"}, {"text", "two\n"}}})}}
             .dump(),
         true, "one two\n"},
        {"not JSON", "<html>", false, "Unexpected reply from Claude. Please try again."},
        {"content of the wrong form", R"({"content":"text"})", false, "Unexpected reply from Claude. Please try again."},
        {"blank text", textAnswer({" ", "\n"}), false, "Claude sent back an empty answer. Please try again."},
    };
    for (const auto &c : cases) {
        fake.answer(jsonAnswer(200, c.body));
        const auto result = callAny(userBody(), 10s, claude());
        EXPECT_EQ(result.reply.ok, c.ok) << c.name;
        EXPECT_EQ(c.ok ? result.text : result.reply.error, c.text) << c.name;
    }

    // The count is kept to show that a blank model is turned down without any request reaching the
    // fake.
    const auto before = fake.requests().size();
    // The blank model is set on an otherwise complete request, so nothing else can be the reason
    // for the failure.
    auto blank = claude();
    blank.model = " \t";
    const auto result = callAny(userBody(), 10s, blank);
    EXPECT_EQ(result.reply.code, codes::kOther);
    EXPECT_EQ(result.reply.error, "Choose a model in the helper's settings (⋯).");
    EXPECT_TRUE(result.model.empty());
    EXPECT_EQ(fake.requests().size(), before);
}

// Calls the mapping directly, so that statuses can be paired with bodies freely, including empty
// ones and plain text.
TEST(ClaudeError, MapsStatusesAndMessages) {
    // Several rows guard the order of the tests in claudeError: the credit message comes with
    // status 400 and in mixed case, and "model: old" has a 400 but the type not_found_error. Both
    // must win over the general "Claude error 400" sentence. The 500 row shows that the service's
    // own message "oops" is not passed on.
    struct Case {
        long status;
        std::string body;
        const char *code;
        std::string error;
    } cases[] = {
        {401, errorBody("authentication_error", "invalid x-api-key"), codes::kBadKey,
         "Claude didn't accept the key. Check it in the helper's settings (⋯)."},
        {403, "", codes::kBadKey, "Claude didn't accept the key. Check it in the helper's settings (⋯)."},
        {400, errorBody("invalid_request_error", "Your Credit Balance is too low to access the API"), codes::kQuota,
         "Claude: the account is out of credit. Add credit in the Claude Console, or choose another service in the "
         "helper's settings (⋯)."},
        {402, "", codes::kQuota,
         "Claude: the account is out of credit. Add credit in the Claude Console, or choose another service in the "
         "helper's settings (⋯)."},
        {429, errorBody("rate_limit_error", "slow down"), codes::kQuota,
         "Claude is limiting requests right now. Wait a minute and try again."},
        {404, errorBody("not_found_error", "model: claude-9"), codes::kOther,
         "Claude doesn't know that model: model: claude-9. Check the model name in the helper's settings (⋯)."},
        {400, errorBody("not_found_error", "model: old"), codes::kOther,
         "Claude doesn't know that model: model: old. Check the model name in the helper's settings (⋯)."},
        {400, errorBody("invalid_request_error", "max_tokens too large"), codes::kOther,
         "Claude error 400: max_tokens too large"},
        {413, "  request too large \n", codes::kOther, "Claude error 413: request too large"},
        {500, errorBody("api_error", "oops"), codes::kOther, "Claude is busy right now. Please try again in a moment."},
        {529, errorBody("overloaded_error", "Overloaded"), codes::kOther,
         "Claude is busy right now. Please try again in a moment."},
    };
    for (const auto &c : cases) {
        const auto reply = claudeError(c.status, c.body);
        EXPECT_FALSE(reply.ok);
        // Status and body are both printed on a failure, because 400 occurs in more than one row.
        EXPECT_EQ(reply.code, c.code) << c.status << " " << c.body;
        EXPECT_EQ(reply.error, c.error) << c.status << " " << c.body;
    }
}

// The name must be found in any letter case, and an empty base must not count as a match.
TEST(IsClaude, LooksForAnthropicsName) {
    EXPECT_TRUE(isClaude("https://API.Anthropic.com/v1"));
    EXPECT_FALSE(isClaude("https://api.openai.com/v1"));
    EXPECT_FALSE(isClaude(""));
}

}  // namespace
}  // namespace vesk::ai
