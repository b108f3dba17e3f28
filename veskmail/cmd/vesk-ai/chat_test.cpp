// The chat-completions adapter against fake OpenAI, OpenRouter and other
// hosts.
#include "veskmail/cmd/vesk-ai/chat.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-ai/body.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::Chunk;
using testing::jsonAnswer;
using testing::kOpenAiHost;
using testing::kOpenRouterHost;
using testing::kOtherHost;
using testing::streamAnswer;

// The expected sentence with the unrelated host named as it is served
// (its port included).
std::string withPort(std::string sentence, const std::string &served) {
    const std::string host = kOtherHost;
    // Sentences about other services don't contain the host and come back unchanged.
    if (const auto at = sentence.find(host); at != std::string::npos)
        sentence.replace(at, host.size(), served);
    return sentence;
}

// Takes any JSON as content, so tests can pass a string, a list of parts or null. Json::array is
// spelled out because nested braces that start with a string could be read as an object.
std::string chatAnswer(const Json &content) {
    return Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}.dump();
}
// One server-sent event; the blank line made by the two newlines is what ends it.
std::string deltaEvent(const Json &content) {
    return "data: " + Json{{"choices", Json::array({{{"delta", {{"content", content}}}}})}}.dump() + "\n\n";
}
// The same error object serves as the body of a 400 and, behind "data: ", as an error inside a
// stream.
std::string refusal(const std::string &message) {
    return Json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}}.dump();
}

Json userBody() { return Json{{"contents", Json::array({content("user", Json::array({textPart("hi")}))})}}; }

// Two settings, one that a correction removes (temperature) and one that it renames (the token
// limit).
Json settingsBody() {
    Json body = userBody();
    body["generationConfig"] = Json{{"temperature", 0.2}, {"maxOutputTokens", 500}};
    return body;
}

class ChatTest : public testing::FakeApiTest {};

// The three paths differ in their trailing slashes, and all must lead to the same target.
TEST_F(ChatTest, PostsWithBearerTitleAndReferer) {
    fake.answer(jsonAnswer(200, chatAnswer("hello ")));
    for (const std::string path : {"/v1", "/v1/", "/v1//"}) {
        auto request = keyed(kOpenRouterHost, "some/model", path);
        // Blanks around the base must go before the slashes can be cut, or "/v1// \t" would keep
        // them.
        request.base = " " + request.base + "\t";
        // The fake keeps requests from earlier rounds, so the check is on growth by one.
        const auto before = fake.requests().size();
        const auto result = callAny(userBody(), 10s, request);
        EXPECT_TRUE(result.reply.ok) << result.reply.error;
        // The trailing blank in "hello " is part of the answer and has to survive.
        EXPECT_EQ(result.text, "hello ");
        EXPECT_EQ(result.model, "some/model");
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto &sent = requests.back();
        EXPECT_EQ(sent.target, "/v1/chat/completions") << path;
        EXPECT_EQ(sent.headers.find("Authorization")->second, "Bearer test-key");
        EXPECT_EQ(sent.headers.find("X-Title")->second, "Vellora");
        EXPECT_EQ(sent.headers.find("HTTP-Referer")->second, kProductSite);
        EXPECT_EQ(sent.contentType, "application/json");
    }
}

// Compares the whole dump, so the order of the members counts as well as their values. The first
// user turn has an empty text part, which stays in the list, while the two parts of the model's
// turn are joined into one string.
TEST(ChatBody, TranslatesSystemPicturesHistoryAndSettings) {
    const std::string schema = R"({"type":"OBJECT","properties":{"a":{"type":"STRING"}}})";
    Json body = Json::object();
    body["systemInstruction"] = systemInstruction("Be brief.");
    body["contents"] = Json::array({
        content("user", Json::array({textPart("first"), textPart("")})),
        content("model", Json::array({textPart("Q: first"), textPart("\n\nan answer")})),
        content("user", Json::array({inlinePart("image/png", "PNG"), textPart("what is it?")})),
    });
    // Temperature 0 is a real setting and must be sent, not taken for a missing one.
    // responseMimeType has no counterpart in the expected output, while the schema shows up twice:
    // as the instruction after "Be brief." and as response_format.
    body["generationConfig"] = Json{{"temperature", 0},
                                    {"maxOutputTokens", 900},
                                    {"responseMimeType", "application/json"},
                                    {"responseSchema", Json::parse(schema)}};
    Request request;
    request.model = "gpt-x";
    // The blanks around "low" are gone in the expected body.
    request.reasoning = "  low ";
    request.base = "https://llm.service.test/v1";
    const auto out = chatBody(body, true, request);
    EXPECT_EQ(out.dump(),
              Json({{"model", "gpt-x"},
                    {"messages",
                     Json::array({
                         {{"role", "system"}, {"content", "Be brief." + jsonInstruction(schema)}},
                         {{"role", "user"},
                          {"content", Json::array({{{"type", "text"}, {"text", "first"}}, {{"type", "text"}, {"text", ""}}})}},
                         {{"role", "assistant"}, {"content", "Q: first\n\nan answer"}},
                         {{"role", "user"},
                          {"content", Json::array({{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,UE5H"}}}},
                                                   {{"type", "text"}, {"text", "what is it?"}}})}},
                     })},
                    {"temperature", 0},
                    {"max_tokens", 900},
                    {"response_format", {{"type", "json_object"}}},
                    {"reasoning_effort", "low"},
                    {"stream", true}})
                  .dump());
    // The smallest body: no system message, no settings and no stream member. An empty model
    // passes here, since the refusal of a blank one is callChat's task.
    const auto plain = chatBody(userBody(), false, Request{});
    EXPECT_EQ(plain.dump(), R"({"model":"","messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})");
}

// Checks the translation alone, without a server. The capitals in the first base show that case
// doesn't matter, the ":free" model that an existing suffix is kept, and the last row that an
// unknown service gets no search option even with web on.
TEST(ChatBody, WebSearchDependsOnTheService) {
    struct Case {
        std::string base;
        std::string model;
        bool web;
        std::string sentModel;
        bool searchOptions;
    } cases[] = {
        {"https://OpenRouter.ai/api/v1", "vendor/model", true, "vendor/model:online", false},
        {"https://openrouter.ai/api/v1", "vendor/model:free", true, "vendor/model:free", false},
        {"https://openrouter.ai/api/v1", "vendor/model", false, "vendor/model", false},
        {"https://api.openai.com/v1", "gpt-x", true, "gpt-x", true},
        {"https://api.openai.com/v1", "gpt-x", false, "gpt-x", false},
        {"https://llm.service.test/v1", "local", true, "local", false},
    };
    for (const auto &c : cases) {
        Request request;
        request.base = c.base;
        request.model = c.model;
        request.web = c.web;
        const auto out = chatBody(userBody(), false, request);
        EXPECT_EQ(out["model"], c.sentModel) << c.base << " " << c.model;
        EXPECT_EQ(out.contains("web_search_options"), c.searchOptions) << c.base;
        // The option's presence is what turns search on, so its value is an empty object.
        if (c.searchOptions) {
            EXPECT_EQ(out["web_search_options"].dump(), "{}");
        }
    }
}

// The same rules followed through a real call: the body is read back from what the fake server
// received.
TEST_F(ChatTest, WebSearchReachesEachServiceInItsOwnForm) {
    struct Case {
        const char *host;
        std::string model;
        std::string sentModel;
        bool searchOptions;
    } cases[] = {
        {kOpenRouterHost, "vendor/model", "vendor/model:online", false},
        {kOpenAiHost, "gpt-x", "gpt-x", true},
        {kOtherHost, "local", "local", false},
    };
    // Set once, and it answers each of the three requests.
    fake.answer(streamAnswer({{deltaEvent("found")}}));
    for (const auto &c : cases) {
        auto request = keyed(c.host, c.model, "/v1");
        request.web = true;
        // A callback that does nothing is still a callback, so the call is streamed.
        const auto result = streamAny(userBody(), 10s, request, [](std::string_view) {});
        EXPECT_TRUE(result.reply.ok) << c.host << ": " << result.reply.error;
        // The result names the model that was asked for: "vendor/model", though
        // "vendor/model:online" was sent.
        EXPECT_EQ(result.model, c.model) << c.host;
        const auto sent = fake.requests().back().json();
        EXPECT_EQ(sent["model"], c.sentModel) << c.host;
        EXPECT_EQ(sent.contains("web_search_options"), c.searchOptions) << c.host;
    }
}

// The first row runs through both corrections: temperature and max_tokens are sent, then
// max_tokens alone, then max_completion_tokens, which is answered. In the last row the second
// refusal names an option that is already gone, so the call stops after two requests with that
// error.
TEST_F(ChatTest, RefusedOptionsAreCorrectedTwiceAtMost) {
    struct Case {
        const char *name;
        std::vector<std::string> refusals;  // one 400 per request; then 200
        std::vector<std::string> sentKeys;  // the settings of each request sent
        std::string error;                  // empty: answered
    } cases[] = {
        {"temperature, then max_tokens, then answered",
         {"Unsupported parameter: 'temperature'", "Unsupported parameter: 'max_tokens', use max_completion_tokens"},
         {"temperature max_tokens", "max_tokens", "max_completion_tokens"},
         ""},
        {"a third refusal is reported",
         {"'temperature' is not supported", "'max_tokens' is not supported", "'response_format' is not supported"},
         {"temperature max_tokens", "max_tokens", "max_completion_tokens"},
         "OpenAI error 400: 'response_format' is not supported"},
        {"an unknown option is reported at once", {"Invalid value for 'seed'"}, {"temperature max_tokens"},
         "OpenAI error 400: Invalid value for 'seed'"},
        {"a refusal of an option already gone", {"'temperature' unsupported", "'temperature' unsupported"},
         {"temperature max_tokens", "max_tokens"},
         "OpenAI error 400: 'temperature' unsupported"},
    };
    for (const auto &c : cases) {
        std::vector<testing::Answer> answers;
        for (const auto &message : c.refusals)
            answers.push_back(jsonAnswer(400, refusal(message)));
        // The 200 comes after the refusals, so rows that end in an error don't get as far as
        // asking for it.
        answers.push_back(jsonAnswer(200, chatAnswer("done")));
        fake.answer(testing::inTurn(answers));
        const auto before = fake.requests().size();
        const auto result = callAny(settingsBody(), 10s, keyed(kOpenAiHost, "gpt-x", "/v1"));
        const auto requests = fake.requests();
        // Must stop the test on a mismatch, because the loop below indexes the requests by these
        // counts.
        ASSERT_EQ(requests.size() - before, c.sentKeys.size()) << c.name;
        for (std::size_t i = 0; i < c.sentKeys.size(); ++i) {
            // Joins the names of the settings in the order they were sent, such as "temperature
            // max_tokens". The model and messages are in each request and would only blur the
            // comparison.
            std::string keys;
            const auto sent = requests[before + i].json();
            for (const auto &[key, value] : sent.items()) {
                if (key != "model" && key != "messages")
                    keys += (keys.empty() ? "" : " ") + key;
            }
            EXPECT_EQ(keys, c.sentKeys[i]) << c.name << " request " << i;
        }
        // Three requests mean that both corrections were made, so the limit of 500 must have moved
        // to its new name.
        if (c.sentKeys.size() == 3) {
            EXPECT_EQ(requests.back().json()["max_completion_tokens"], 500) << c.name;
        }
        EXPECT_EQ(result.reply.ok, c.error.empty()) << c.name;
        EXPECT_EQ(result.reply.error, c.error) << c.name;
    }
}

TEST(DropRefused, ChangesOnlyWhatTheErrorNames) {
    // Holds all the options that can be corrected at once, so a change to more than the one named
    // would show.
    const Json full = Json::parse(R"({"model":"m:online","temperature":1,"max_tokens":5,"reasoning_effort":"low",)"
                                  R"("response_format":{"type":"json_object"},"web_search_options":{}})");
    struct Case {
        std::string error;
        std::string removed;  // the member gone, or "" for no change
    } cases[] = {
        {"TEMPERATURE unsupported", "temperature"},
        {"reasoning_effort is not supported", "reasoning_effort"},
        {"response_format json_object unsupported", "response_format"},
        {"web_search_options not allowed", "web_search_options"},
        {"something else", ""},
    };
    for (const auto &c : cases) {
        // A new copy for each error, since dropRefused edits the body in place.
        Json body = full;
        EXPECT_EQ(dropRefused(body, c.error), !c.removed.empty()) << c.error;
        if (!c.removed.empty()) {
            EXPECT_FALSE(body.contains(c.removed)) << c.error;
        }
        // The full body has six members. A removal leaves five, and 5 + 1 is six again; with no
        // change it is 6 + 0.
        EXPECT_EQ(body.size() + (c.removed.empty() ? 0 : 1), full.size()) << c.error;
    }
    // Tested apart from the table because a rename keeps the number of members at six.
    Json body = full;
    ASSERT_TRUE(dropRefused(body, "max_tokens: use max_completion_tokens"));
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_EQ(body["max_completion_tokens"], 5);

    // Each of the words online, web and plugin is enough to take the suffix off, in capitals or
    // not.
    for (const char *error : {"No endpoints support the Online plugin", "web plugin disabled", "plugin missing"}) {
        Json online = Json{{"model", "m:online"}};
        EXPECT_TRUE(dropRefused(online, error)) << error;
        EXPECT_EQ(online["model"], "m") << error;
    }
    // The error speaks of the web, but the name has no ":online" to cut and there is no search
    // option, so nothing changes.
    Json plain = Json{{"model", "m:free"}};
    EXPECT_FALSE(dropRefused(plain, "web search unsupported"));
}

// In the first row "Hel" and "lo!" make "Hello!": the two parts of a list arrive as one piece,
// while the broken JSON, 42, null and the empty string give none. What follows [DONE] isn't read.
TEST_F(ChatTest, StreamsContentFormsAndErrors) {
    struct Case {
        const char *name;
        const char *host;
        std::vector<std::string> events;
        // What the callback received, which can differ from the result: "partial " is delivered
        // and the call still fails.
        std::vector<std::string> pieces;
        bool ok;
        // The answer if ok is true, otherwise the error sentence.
        std::string text;
    } cases[] = {
        {"strings and lists of parts", kOpenAiHost,
         {deltaEvent("Hel"), "data: [not json\n\n", deltaEvent(Json::array({{{"type", "text"}, {"text", "lo"}}, {{"text", "!"}}})),
          deltaEvent(42), deltaEvent(nullptr), deltaEvent(""), "data: [DONE]\n\n", deltaEvent("late")},
         {"Hel", "lo!"}, true, "Hello!"},
        {"an error after text discards it", kOpenRouterHost,
         {deltaEvent("partial "), "data: " + refusal("Provider returned error") + "\n\n", deltaEvent("more")},
         {"partial "}, false, "OpenRouter: Provider returned error"},
        {"an error without a message is no error", kOtherHost,
         {"data: {\"error\":{\"message\":\"\"}}\n\n", deltaEvent("fine")}, {"fine"}, true, "fine"},
        {"nothing but blanks", kOtherHost, {deltaEvent(" \n")}, {" \n"}, false,
         "llm.service.test sent back an empty answer. Please try again."},
    };
    for (const auto &c : cases) {
        // Each event travels as a chunk of its own.
        std::vector<Chunk> chunks;
        for (const auto &event : c.events)
            chunks.push_back({event});
        fake.answer(streamAnswer(chunks));
        std::vector<std::string> pieces;
        const auto result = streamAny(userBody(), 10s, keyed(c.host, "m", "/v1"),
                                      [&](std::string_view piece) { pieces.emplace_back(piece); });
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(result.reply.ok, c.ok) << c.name;
        EXPECT_EQ(c.ok ? result.text : result.reply.error, withPort(c.text, fake.base(kOtherHost).substr(8)))
            << c.name;
        EXPECT_EQ(result.model, "m");
        EXPECT_TRUE(fake.requests().back().streaming);
    }
}

// Covers how a status and the service's own message become a code and a sentence: 401 is a bad
// key, 402 and 429 are quota, 404 and 503 fall under other.
TEST_F(ChatTest, ErrorsNameTheService) {
    struct Case {
        const char *host;
        int status;
        std::string body;
        const char *code;
        std::string error;
    } cases[] = {
        {kOpenAiHost, 401, refusal("Incorrect API key"), codes::kBadKey,
         "OpenAI didn't accept the key. Check it in the helper's settings (⋯)."},
        {kOpenRouterHost, 402, refusal("Insufficient credits"), codes::kQuota,
         "OpenRouter: the account is out of credit. Add credit, or choose another model or service in the helper's "
         "settings (⋯)."},
        {kOtherHost, 429, "", codes::kQuota, "llm.service.test is limiting requests right now. Wait a minute and try again."},
        {kOpenRouterHost, 404, refusal("No endpoints found for x/y."), codes::kOther,
         "OpenRouter doesn't know that model: No endpoints found for x/y.. Check the model name in the helper's "
         "settings (⋯)."},
        {kOtherHost, 503, "down", codes::kOther, "llm.service.test is busy right now. Please try again in a moment."},
    };
    // Each row runs both ways, because a refused stream must give the same code and sentence as a
    // refused one-shot call.
    for (const bool streaming : {false, true}) {
        for (const auto &c : cases) {
            fake.answer(jsonAnswer(c.status, c.body));
            const auto request = keyed(c.host, "x/y", "/v1");
            const auto result = streaming ? streamAny(userBody(), 10s, request, [](std::string_view) {})
                                          : callAny(userBody(), 10s, request);
            EXPECT_EQ(result.reply.code, c.code) << c.host << " " << c.status;
            EXPECT_EQ(result.reply.error, withPort(c.error, fake.base(kOtherHost).substr(8))) << c.host << " " << c.status;
            // A failed call still tells which model was asked.
            EXPECT_EQ(result.model, "x/y");
        }
    }
    // A model of blanks is turned down before anything is sent: the number of requests stays the
    // same and no model is reported.
    auto blank = keyed(kOpenAiHost, "  ");
    const auto before = fake.requests().size();
    const auto result = callAny(userBody(), 10s, blank);
    EXPECT_EQ(result.reply.error, "Choose a model in the helper's settings (⋯).");
    EXPECT_TRUE(result.model.empty());
    EXPECT_EQ(fake.requests().size(), before);
}

// Two kinds of failure are kept apart. Without a list of choices that has an item, the reply is
// unexpected; with a first choice whose message is missing, null or blank, the answer is empty.
TEST(ChatText, ReadsTheFirstChoice) {
    struct Case {
        std::string body;
        bool ok;
        std::string text;
    } cases[] = {
        {chatAnswer(" answer\n"), true, " answer\n"},
        {chatAnswer(Json::array({{{"type", "text"}, {"text", "a"}}, {{"type", "text"}, {"text", "b"}}})), true, "ab"},
        {R"({"choices":[]})", false, "Unexpected reply from the AI service. Please try again."},
        {R"({"choices":{}})", false, "Unexpected reply from the AI service. Please try again."},
        {"not json", false, "Unexpected reply from the AI service. Please try again."},
        {chatAnswer(nullptr), false, "The AI service sent back an empty answer. Please try again."},
        {chatAnswer(" "), false, "The AI service sent back an empty answer. Please try again."},
        {R"({"choices":[{"finish_reason":"length"}]})", false, "The AI service sent back an empty answer. Please try again."},
    };
    for (const auto &c : cases) {
        const auto [text, reply] = chatText(c.body);
        EXPECT_EQ(reply.ok, c.ok) << c.body;
        // The text column holds the answer for good rows and the error sentence for the others.
        EXPECT_EQ(c.ok ? text : reply.error, c.text) << c.body;
        if (!c.ok) {
            EXPECT_EQ(reply.code, codes::kOther);
        }
    }
}

}  // namespace
}  // namespace vesk::ai
