#pragma once
// A Gemini service on a loopback HTTPS port for the helper's tests, reached
// under Gemini's own host name: every request is captured as it arrived,
// and the test scripts the answers (statuses, error bodies, event streams
// with pauses).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/line_sink.h"
#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-ai/records.h"
#include "veskmail/dnsfix/dead_table.h"
#include "veskmail/dnsfix/fake_name_server.h"
#include "veskmail/http/testkit/local_server.h"

namespace vesk::ai::testing {

inline constexpr const char *kGeminiHost = "generativelanguage.googleapis.com";

struct Captured {
    std::string target;  // as sent, still encoded
    std::string model;   // the path's model, decoded
    bool streaming = false;
    std::string key;     // x-goog-api-key
    std::string contentType;
    std::string body;
    httplib::Headers headers;

    base::Json json() const;
};

// One piece of an event stream, sent after a pause.
struct Chunk {
    std::string text;
    std::chrono::milliseconds pause{0};
    // Runs before the piece is sent: a test waits there for what the
    // client did with the pieces so far (bounded).
    std::function<void()> before = {};
};

using Answer = std::function<void(const Captured &request, httplib::Response &response)>;

Answer jsonAnswer(int status, std::string body, std::string contentType = "application/json");
Answer streamAnswer(std::vector<Chunk> chunks);
// The answers one after the other for successive requests; the last repeats.
Answer inTurn(std::vector<Answer> answers);
// A Gemini answer whose one candidate holds these text parts.
std::string answerBody(const std::vector<std::string> &texts);
// One "data:" event of such an answer, with its blank line.
std::string event(const std::string &text);
std::string apiErrorBody(int code, const std::string &message, const std::string &status = "INVALID_ARGUMENT");

// Lines as a program would write them, kept for the test.
class RecordingSink : public base::LineSink {
public:
    bool writeLine(std::string_view line) override;
    void close() override {}
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Checks what every reply line must hold: "ok"; no code or error on a
// success; no partial on a failure; members in the reply's order.
void expectWellFormed(const std::string &line);

class FakeGemini {
public:
    explicit FakeGemini(bool trusted = true);

    // Answers every request; the default is 500.
    void answer(Answer answer);
    std::vector<Captured> requests() const;
    // https://<Gemini's host>:<port>
    std::string base() const;
    // A name server that answers Gemini's host with 127.0.0.1.
    dnsfix::testing::FakeNameServer &names() { return names_; }
    http::testing::LocalServer &server() { return *server_; }

private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Captured> requests_;
    dnsfix::testing::FakeNameServer names_;
    std::unique_ptr<http::testing::LocalServer> server_;
};

// Any other service on a loopback HTTPS port, under its own host names:
// every POST is captured whatever its path.
class FakeApi {
public:
    explicit FakeApi(std::vector<std::string> hosts);

    void answer(Answer answer);
    std::vector<Captured> requests() const;
    // https://<host>:<port><path>
    std::string base(const std::string &host, const std::string &path = "") const;
    dnsfix::testing::FakeNameServer &names() { return names_; }

private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Captured> requests_;
    dnsfix::testing::FakeNameServer names_;
    std::unique_ptr<http::testing::LocalServer> server_;
};

}  // namespace vesk::ai::testing

namespace vesk::ai::testing {

// Tests against the fake: Gemini's host answered by its name server, the
// test root trusted, VESK_GEMINI_URL pointing at it.
class FakeGeminiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    Request keyed(std::string model = "") const;

    FakeGemini fake;
    vesk::testing::ScopedEnv url{"VESK_GEMINI_URL", fake.base()};
    dnsfix::DeadTable table;
};

inline constexpr const char *kAnthropicHost = "api.anthropic.com";
inline constexpr const char *kOpenAiHost = "api.openai.com";
inline constexpr const char *kOpenRouterHost = "openrouter.ai";
inline constexpr const char *kOtherHost = "llm.service.test";

// Tests against a FakeApi that answers the Claude, OpenAI, OpenRouter and an
// unrelated host.
class FakeApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A keyed request for that host's base.
    Request keyed(const char *host, std::string model, const std::string &path = "") const;

    FakeApi fake{{kAnthropicHost, kOpenAiHost, kOpenRouterHost, kOtherHost}};
    dnsfix::DeadTable table;
};

}  // namespace vesk::ai::testing
