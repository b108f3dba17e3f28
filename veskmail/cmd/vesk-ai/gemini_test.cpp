// The Gemini calls against a fake Gemini reached under its own host name.
#include "veskmail/cmd/vesk-ai/gemini.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/refusing_port.h"
#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/check.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::answerBody;
using testing::apiErrorBody;
using testing::Captured;
using testing::event;
using testing::jsonAnswer;
using testing::streamAnswer;

// Shared by the one-shot and the streamed error tables, which expect the same sentence for a 429.
constexpr const char *kFreeAllowance =
    "The free Gemini allowance is used up for now. Wait a minute and try again (if the daily limit is reached, it "
    "renews tomorrow).";

Json tinyBody() { return Json{{"contents", Json::array({content("user", Json::array({textPart("hi")}))})}}; }

// Answers per model: the status and body each model gets.
testing::Answer perModel(std::map<std::string, std::pair<int, std::string>> answers) {
    // The handler takes its own copy of the map, because the parameter is gone by the time a
    // request arrives. A model missing from the map gets a 500, so an unplanned request shows up
    // as a wrong reply in the case that caused it.
    return [answers](const Captured &request, httplib::Response &response) {
        const auto it = answers.find(request.model);
        response.status = it == answers.end() ? 500 : it->second.first;
        response.set_content(it == answers.end() ? "unscripted" : it->second.second, "application/json");
    };
}

std::vector<std::string> modelsAsked(const std::vector<Captured> &requests) {
    std::vector<std::string> models;
    for (const auto &request : requests)
        models.push_back(request.model);
    return models;
}

class GeminiTest : public testing::FakeGeminiTest {};

// With no model named, the first built-in one is asked, and its success means no second request
// follows.
TEST_F(GeminiTest, CheckSendsOneTinyRequestWithTheTrimmedKey) {
    fake.answer(jsonAnswer(200, answerBody({"ready"})));
    const auto reply = check(keyed());
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.model, "gemini-flash-latest");
    // The model's "ready" is not passed on: check reports that the service answered and which
    // model did, not what it said.
    EXPECT_TRUE(reply.answer.empty());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-flash-latest:generateContent");
    EXPECT_EQ(requests[0].key, "test-key");
    EXPECT_EQ(requests[0].contentType, "application/json");
    // Compared as exact text, so a change in member order or in the token limit fails here as well
    // as a change of wording.
    EXPECT_EQ(requests[0].body,
              R"({"contents":[{"role":"user","parts":[{"text":"Reply with the single word: ready"}]}],)"
              R"("generationConfig":{"maxOutputTokens":20}})");
}

// Each case scripts an answer per model and lists the models that must be asked, in order. A 404
// moves on to the next model, and so does a 400 whose message is about the model name; a 503 stops
// at once. With a named model the order is that name and then the built-in list, as in
// "my-old-model" followed by "gemini-flash-latest". When no model is left, the error quotes the
// last one's message, either from the JSON error or from the trimmed plain body.
TEST_F(GeminiTest, UnavailableModelsFallBackThroughTheBuiltInList) {
    const std::string gone = apiErrorBody(404, "models/x is not found for API version v1beta", "NOT_FOUND");
    struct Case {
        const char *name;
        std::string requested;
        std::map<std::string, std::pair<int, std::string>> answers;
        std::vector<std::string> asked;
        bool ok;
        std::string model;
        std::string error;
    } cases[] = {
        {"third built-in answers",
         "",
         {{"gemini-flash-latest", {404, gone}}, {"gemini-3.8-flash", {404, gone}},
          {"gemini-3.6-flash", {200, answerBody({"ready"})}}},
         {"gemini-flash-latest", "gemini-3.8-flash", "gemini-3.6-flash"},
         true,
         "gemini-3.6-flash",
         ""},
        {"all gone: the last message",
         "",
         {{"gemini-flash-latest", {404, gone}}, {"gemini-3.8-flash", {404, gone}}, {"gemini-3.6-flash", {404, gone}},
          {"gemini-3.5-flash-lite", {404, apiErrorBody(404, "lite is gone too", "NOT_FOUND")}}},
         {"gemini-flash-latest", "gemini-3.8-flash", "gemini-3.6-flash", "gemini-3.5-flash-lite"},
         false,
         "gemini-3.5-flash-lite",
         "No Gemini model available (lite is gone too)"},
        {"a 400 about the model moves on",
         "my-old-model",
         {{"my-old-model", {400, apiErrorBody(400, "* GenerateContentRequest.model: unexpected Model name")}},
          {"gemini-flash-latest", {200, answerBody({"ready"})}}},
         {"my-old-model", "gemini-flash-latest"},
         true,
         "gemini-flash-latest",
         ""},
        {"a plain 404 body is the message",
         "",
         {{"gemini-flash-latest", {404, "  Not Found  "}}, {"gemini-3.8-flash", {404, "Not Found"}},
          {"gemini-3.6-flash", {404, "Not Found"}}, {"gemini-3.5-flash-lite", {404, " nothing here \n"}}},
         {"gemini-flash-latest", "gemini-3.8-flash", "gemini-3.6-flash", "gemini-3.5-flash-lite"},
         false,
         "gemini-3.5-flash-lite",
         "No Gemini model available (nothing here)"},
        {"any other answer ends the list",
         "mine",
         {{"mine", {503, apiErrorBody(503, "overloaded", "UNAVAILABLE")}}},
         {"mine"},
         false,
         "mine",
         "Gemini is busy right now. Please try again in a moment."},
    };
    for (const auto &c : cases) {
        fake.answer(perModel(c.answers));
        const auto before = fake.requests().size();
        const auto result = call(tinyBody(), 10s, keyed(c.requested));
        auto requests = fake.requests();
        // Drops whatever the fake had recorded before this call, leaving the requests of this case
        // alone to compare.
        requests.erase(requests.begin(), requests.begin() + long(before));
        EXPECT_EQ(modelsAsked(requests), c.asked) << c.name;
        EXPECT_EQ(result.reply.ok, c.ok) << c.name << ": " << result.reply.error;
        // The model in the result is the last one asked, on failure too: when the whole list is
        // gone it is "gemini-3.5-flash-lite".
        EXPECT_EQ(result.model, c.model) << c.name;
        EXPECT_EQ(result.reply.error, c.error) << c.name;
        if (c.ok)
            EXPECT_EQ(result.text, "ready") << c.name;
    }
}

// The 400 rows show that the message decides, not the status word: FAILED_PRECONDITION comes with
// a refused key in one row and with an unsupported location in another. Merely containing "key" is
// not enough either, as the row about "the key word" stays "other". Unmapped statuses quote the
// body after trimming, so the 418 row loses its spaces and line end, while the 500 row gets the
// fixed busy sentence in place of "internal".
TEST_F(GeminiTest, OneShotErrorsMapToCodesAndSentences) {
    struct Case {
        int status;
        std::string body;
        const char *code;
        std::string error;
    } cases[] = {
        {401, apiErrorBody(401, "unauthenticated", "UNAUTHENTICATED"), "badkey",
         "Gemini didn't accept the key. Check it in the helper's settings (⋯)."},
        {403, "forbidden", "badkey", "Gemini didn't accept the key. Check it in the helper's settings (⋯)."},
        {400, apiErrorBody(400, "API key not valid. Please pass a valid API key.", "FAILED_PRECONDITION"), "badkey",
         "Gemini didn't accept the key. Check it in the helper's settings (⋯)."},
        {400, apiErrorBody(400, "Invalid Key format"), "badkey",
         "Gemini didn't accept the key. Check it in the helper's settings (⋯)."},
        {400, apiErrorBody(400, "The key is fine but the key word is here", "FAILED_PRECONDITION"), "other",
         "Gemini error 400: The key is fine but the key word is here"},
        {400, apiErrorBody(400, "User location is not supported for the API use.", "FAILED_PRECONDITION"), "other",
         "Gemini error 400: User location is not supported for the API use."},
        {429, apiErrorBody(429, "Resource has been exhausted", "RESOURCE_EXHAUSTED"), "quota", kFreeAllowance},
        {418, "  I'm a teapot\n", "other", "Gemini error 418: I'm a teapot"},
        {500, apiErrorBody(500, "internal", "INTERNAL"), "other",
         "Gemini is busy right now. Please try again in a moment."},
    };
    for (const auto &c : cases) {
        fake.answer(jsonAnswer(c.status, c.body));
        // None of these answers says that a model is unavailable, so the named model's own error
        // is the one to report.
        const auto result = call(tinyBody(), 10s, keyed("only-this"));
        EXPECT_FALSE(result.reply.ok) << c.status;
        EXPECT_EQ(result.reply.code, c.code) << c.status << " " << c.body;
        EXPECT_EQ(result.reply.error, c.error) << c.status << " " << c.body;
        EXPECT_TRUE(result.text.empty());
    }
}

// Text comes from the first candidate, with thought parts left out and the rest joined as they
// are: " a" and "b " give " ab ", and the second candidate is ignored. Without text, the reason
// picks the sentence: a blockReason or a SAFETY finish means declined, a missing candidate means
// no answer, and a STOP with thoughts alone means an empty answer. A member of the wrong type is
// reported like a body that is not JSON.
TEST(FirstText, ReadsTheFirstCandidatesNonThoughtParts) {
    struct Case {
        const char *name;
        std::string body;
        bool ok;
        std::string text;
        std::string error;
    } cases[] = {
        {"joined, not trimmed",
         R"({"candidates":[{"content":{"parts":[{"text":"thinking","thought":true},{"text":" a"},{"text":"b "}]}},)"
         R"({"content":{"parts":[{"text":"second candidate"}]}}]})",
         true, " ab ", ""},
        {"not JSON", "<html>", false, "", "Unexpected reply from Gemini."},
        {"wrong type", R"({"candidates":"none"})", false, "", "Unexpected reply from Gemini."},
        {"a part of the wrong type", R"({"candidates":[{"content":{"parts":[{"text":3}]}}]})", false, "",
         "Unexpected reply from Gemini."},
        {"blocked", R"({"promptFeedback":{"blockReason":"OTHER"},"candidates":[]})", false, "",
         "Gemini declined to answer this question."},
        {"no candidates", R"({"usageMetadata":{}})", false, "", "Gemini sent back no answer. Please try again."},
        {"thought only", R"({"candidates":[{"content":{"parts":[{"text":"hmm","thought":true}]},"finishReason":"STOP"}]})",
         false, "", "Gemini sent back an empty answer. Please try again."},
        {"thought only, safety",
         R"({"candidates":[{"content":{"parts":[{"text":"hmm","thought":true}]},"finishReason":"SAFETY"}]})", false,
         "", "Gemini declined to answer this question."},
        {"no content", R"({"candidates":[{"finishReason":"SAFETY"}]})", false, "",
         "Gemini declined to answer this question."},
    };
    for (const auto &c : cases) {
        // Binds by declaration order, so TextReply must keep text before reply.
        const auto [text, reply] = firstText(c.body);
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(reply.error, c.error) << c.name;
        // These failures differ in their sentence but share one code, so a caller can't tell them
        // apart by code.
        if (!c.ok)
            EXPECT_EQ(reply.code, "other") << c.name;
    }
}

// The name holds characters that would otherwise end the path, start a query or begin a new header
// line. Its own "%" is encoded too, so a typed "%2F" is sent as "%252F" and decodes back to what
// was typed, not to a slash. "é" is two bytes and becomes "%C3%A9", while ":" and "/" go through
// as they are.
TEST_F(GeminiTest, AnOddModelNameIsSentEncoded) {
    fake.answer(jsonAnswer(200, answerBody({"ready"})));
    const std::string odd = "gemini pro?alt=x#frag%2F\r\nX-Injected: 1/é";
    const auto result = call(tinyBody(), 10s, keyed(odd));
    ASSERT_TRUE(result.reply.ok) << result.reply.error;
    EXPECT_EQ(result.model, odd);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target,
              "/v1beta/models/gemini%20pro%3Falt%3Dx%23frag%252F%0D%0AX-Injected:%201/%C3%A9:generateContent");
    // The fake's decoded name equals the typed one, so the encoding loses nothing.
    EXPECT_EQ(requests[0].model, odd);
    EXPECT_EQ(requests[0].key, "test-key");
}

TEST_F(GeminiTest, AClosedPortCannotBeReached) {
    vesk::testing::RefusingPort closed(vesk::testing::RefusingPort::Kind::Tcp);
    // Must be set before the calls, since the base address is taken from this variable. The "/" at
    // the end also covers the trimming in geminiBase.
    vesk::testing::ScopedEnv to("VESK_GEMINI_URL",
                                std::string("https://") + testing::kGeminiHost + ":" + std::to_string(closed.port()) + "/");
    const auto oneShot = call(tinyBody(), 10s, keyed());
    EXPECT_EQ(oneShot.reply.code, "offline");
    EXPECT_EQ(oneShot.reply.error, "Can't reach Gemini. Check that Wi-Fi is connected.");
    // No text can arrive from a refused connection, so a null callback is enough here.
    const auto streamed = streamGemini(tinyBody(), 10s, keyed(), nullptr);
    EXPECT_EQ(streamed.reply.error, "Can't reach Gemini. Check that Wi-Fi is connected.");
}

TEST_F(GeminiTest, AnUnknownHostCannotBeReached) {
    // The ".test" ending is reserved and is not in public DNS, so the name lookup is what fails.
    vesk::testing::ScopedEnv to("VESK_GEMINI_URL", "https://nosuch.example.test:1");
    const auto result = call(tinyBody(), 10s, keyed());
    EXPECT_EQ(result.reply.code, "offline");
    EXPECT_EQ(result.reply.error, "Can't reach Gemini. Check that Wi-Fi is connected.");
}

// The server would answer 200, but the client must give up while the connection is being secured.
// The empty request list at the end shows that neither key nor body was sent.
TEST_F(GeminiTest, AnUntrustedCertificateIsNamed) {
    testing::FakeGemini untrusted(false);
    untrusted.answer(jsonAnswer(200, answerBody({"ready"})));
    vesk::testing::ScopedEnv to("VESK_GEMINI_URL", untrusted.base());
    const auto result = call(tinyBody(), 10s, keyed());
    EXPECT_EQ(result.reply.code, "offline");
    // rfind with position 0 tests for a prefix. Just the prefix and the TLS library's phrase are
    // checked, as the rest of the message is the library's own wording.
    EXPECT_EQ(result.reply.error.rfind("Can't reach Gemini: ", 0), 0u) << result.reply.error;
    EXPECT_NE(result.reply.error.find("certificate verify failed"), std::string::npos) << result.reply.error;
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(GeminiTest, ASilentServiceTakesTooLong) {
    fake.answer([this](const Captured &, httplib::Response &response) {
        // The handler waits here before it sets a body, so the client's one-second limit runs out
        // first.
        fake.server().gate.hold();
        response.set_content(answerBody({"late"}), "application/json");
    });
    const auto oneShot = call(tinyBody(), 1s, keyed("only"));
    EXPECT_EQ(oneShot.reply.code, "offline");
    EXPECT_EQ(oneShot.reply.error, "Gemini took too long to answer. Check Wi-Fi and try again.");
    // On a busy machine the limit may pass before the request is through.
    EXPECT_LE(fake.requests().size(), 1u) << "a time-out is no reason to try another model";
}

// Text that has already arrived is worth keeping: a stream that then goes quiet until the limit
// ends as a success with that text. The second half stalls as well, but after a comment line,
// which is not text, so there the time-out is the error.
TEST_F(GeminiTest, AStreamThatStallsAfterTextKeepsTheText) {
    // The second chunk carries no bytes; it holds the response open so that the stream neither
    // ends nor goes on.
    fake.answer(streamAnswer({{event("Q: x\n\nPart one")}, {"", 0ms, [this] { fake.server().gate.hold(); }}}));
    std::string seen;
    // Long enough for the first event to arrive on a busy machine.
    const auto result = streamGemini(tinyBody(), 2s, keyed("m"), [&](std::string_view piece) { seen += piece; });
    EXPECT_TRUE(result.reply.ok) << result.reply.error;
    EXPECT_EQ(result.text, "Q: x\n\nPart one");
    // The callback and the result must agree, or the user would see something other than what the
    // caller gets.
    EXPECT_EQ(seen, result.text);

    fake.answer(streamAnswer({{": only a comment\n"}, {"", 0ms, [this] { fake.server().gate.hold(); }}}));
    const auto empty = streamGemini(tinyBody(), 1s, keyed("m"), nullptr);
    EXPECT_EQ(empty.reply.error, "Gemini took too long to answer. Check Wi-Fi and try again.");
}

// The cases feed the reader raw server-sent events and compare the callback's pieces one by one.
// "[DONE]" ends the reading, so the event after it must not show up. A broken payload, a thought
// and an empty text are skipped without ending the stream. A block after "Some text" makes the
// reply fail although that piece was already handed out, and "more" is not delivered. Blanks alone
// are handed out as a piece too, yet the reply counts as empty, so a caller must look at the reply
// and not just at the pieces.
TEST_F(GeminiTest, StreamedEventsReachTheCallbackInOrder) {
    struct Case {
        const char *name;
        std::vector<testing::Chunk> chunks;
        std::vector<std::string> pieces;
        bool ok;
        std::string error;
    } cases[] = {
        {"carriage returns, comments, event names, DONE",
         {{": hello\r\nevent: message\r\n"},
          {"data: " + answerBody({"Q: a\n"}) + "\r\n\r\n", 20ms},
          {"data: " + answerBody({"\nAnswer"}) + "\r\n\r\ndata: [DONE]\r\n\r\n", 20ms},
          {event("never read")}},
         {"Q: a\n", "\nAnswer"},
         true,
         ""},
        {"thoughts, empty texts and broken payloads are skipped",
         {{"data: {broken\n\n"},
          {"data: " +
           Json{{"candidates", Json::array({{{"content", {{"parts", Json::array({{{"text", "plan"}, {"thought", true}},
                                                                                  {{"text", ""}},
                                                                                  {{"text", "kept"}}})}}}}})}}
               .dump() +
           "\n\n"}},
         {"kept"},
         true,
         ""},
        {"a block after text",
         {{event("Some text")}, {"data: {\"promptFeedback\":{\"blockReason\":\"SAFETY\"}}\n\n"}, {event("more")}},
         {"Some text"},
         false,
         "Gemini declined to answer this question."},
        {"only blanks", {{event("  \n ")}}, {"  \n "}, false, "Gemini sent back an empty answer. Please try again."},
    };
    for (const auto &c : cases) {
        fake.answer(streamAnswer(c.chunks));
        std::vector<std::string> pieces;
        const auto result =
            streamGemini(tinyBody(), 10s, keyed("m"), [&](std::string_view piece) { pieces.emplace_back(piece); });
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(result.reply.ok, c.ok) << c.name << ": " << result.reply.error;
        EXPECT_EQ(result.reply.error, c.error) << c.name;
        // Streaming uses another method name than the one-shot call, and "alt=sse" asks for
        // server-sent events, the form these chunks are written in.
        EXPECT_EQ(fake.requests().back().target, "/v1beta/models/m:streamGenerateContent?alt=sse") << c.name;
    }
}

TEST_F(GeminiTest, StreamingErrorsMapLikeOtherServices) {
    // 199 bytes, then a two-byte character across the cut.
    const std::string plain = std::string(199, 'p') + "é tail";
    // Streamed errors follow a different mapping from the one-shot table above: a 400 about an
    // invalid API key is "other" here and quotes the message, while there it is "badkey". A long
    // plain body is cut at 200 bytes; since that would split the "é", the whole character goes and
    // 199 letters remain. An empty 503 body still gets the busy sentence.
    struct Case {
        int status;
        std::string body;
        const char *code;
        std::string error;
    } cases[] = {
        {400, apiErrorBody(400, "API key not valid. Please pass a valid API key."), "other",
         "Gemini error 400: API key not valid. Please pass a valid API key."},
        {401, apiErrorBody(401, "no"), "badkey", "Gemini didn't accept the key. Check it in the helper's settings (⋯)."},
        {402, apiErrorBody(402, "pay"), "quota",
         "Gemini: the account is out of credit. Add credit, or choose another model or service in the helper's "
         "settings (⋯)."},
        {429, apiErrorBody(429, "slow down", "RESOURCE_EXHAUSTED"), "quota", kFreeAllowance},
        {400, plain, "other", "Gemini error 400: " + std::string(199, 'p')},
        {503, "", "other", "Gemini is busy right now. Please try again in a moment."},
    };
    for (const auto &c : cases) {
        fake.answer(jsonAnswer(c.status, c.body));
        const auto result = streamGemini(tinyBody(), 10s, keyed("m"), nullptr);
        EXPECT_EQ(result.reply.code, c.code) << c.status << " " << c.body;
        EXPECT_EQ(result.reply.error, c.error) << c.status << " " << c.body;
    }

    fake.answer(jsonAnswer(404, apiErrorBody(404, "not here", "NOT_FOUND")));
    const auto before = fake.requests().size();
    const auto gone = streamGemini(tinyBody(), 10s, keyed(), nullptr);
    EXPECT_EQ(gone.reply.error, "No Gemini model available (not here)");
    // With no model named and a 404 for each, the four built-in models are asked once each. As a
    // difference, the count leaves out the requests of the cases above.
    EXPECT_EQ(fake.requests().size() - before, 4u);
}

}  // namespace
}  // namespace vesk::ai
