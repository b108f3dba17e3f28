/*
 * Plays HTTPS model services inside the test process and lets a test script what they say. A POST
 * reaches a route handler, which copies the request into a Captured, stores it and runs the
 * current Answer; jsonAnswer, streamAnswer and inTurn build such answers. The stored requests and
 * the current answer are shared between handlers and the test, so both are touched under the
 * mutex. The fixtures set a resolver that asks the fake's own name server, which leads real host
 * names to the loopback server.
 */
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

#include <thread>

#include "veskmail/certs/certs.h"
#include "veskmail/dnsfix/stub_resolver.h"
#include "veskmail/http/http.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::ai::testing {

bool RecordingSink::writeLine(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    return true;
}

// Hands out a copy, so a test can walk the lines while another thread is still writing more.
std::vector<std::string> RecordingSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// A failed ASSERT returns from this function only; the calling test goes on.
void expectWellFormed(const std::string &line) {
    static const std::vector<std::string> kOrder = {"event", "result", "ok",    "partial", "question",
                                                    "answer", "model", "code", "error",   "candidates"};
    // With exceptions off, a line that isn't JSON comes back as a discarded value, which the
    // is_object check then reports together with the line.
    const auto parsed = base::Json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << line;
    ASSERT_TRUE(parsed.contains("ok")) << line;
    if (parsed["ok"].get<bool>()) {
        EXPECT_FALSE(parsed.contains("code")) << line;
        EXPECT_FALSE(parsed.contains("error")) << line;
    } else {
        EXPECT_FALSE(parsed.contains("partial")) << line;
        EXPECT_TRUE(parsed.contains("code")) << line;
        EXPECT_TRUE(parsed.contains("error")) << line;
    }
    // One cursor moves through kOrder and never goes back. Members ok, answer, model move it to 2,
    // 5 and 6. With answer before ok it stops at 5, then runs on to 10 looking for ok, and that
    // member fails.
    std::size_t at = 0;
    for (const auto &[key, value] : parsed.items()) {
        while (at < kOrder.size() && kOrder[at] != key)
            ++at;
        EXPECT_LT(at, kOrder.size()) << "member \"" << key << "\" out of order or unknown: " << line;
    }
}

base::Json Captured::json() const { return base::Json::parse(body); }

Answer jsonAnswer(int status, std::string body, std::string contentType) {
    // Captures by value: the answer is stored and run for later requests, long after the arguments
    // are gone.
    return [=](const Captured &, httplib::Response &response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    };
}

Answer streamAnswer(std::vector<Chunk> chunks) {
    // The pieces sit behind a shared pointer because the content provider runs after this handler
    // has returned, and copies of the answer then share one list.
    return [chunks = std::make_shared<std::vector<Chunk>>(std::move(chunks))](const Captured &,
                                                                              httplib::Response &response) {
        response.status = 200;
        // A fresh position for each request, so every request gets the stream from its first
        // piece.
        auto next = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("text/event-stream", [chunks, next](std::size_t, httplib::DataSink &sink) {
            if (*next == chunks->size()) {
                sink.done();
                return true;
            }
            // One piece goes out per provider call. The position moves on first, then come the
            // pause, the piece's own hook and the write, so the hook still sees a client that
            // lacks this piece.
            const auto &chunk = (*chunks)[(*next)++];
            std::this_thread::sleep_for(chunk.pause);
            if (chunk.before)
                chunk.before();
            return sink.write(chunk.text.data(), chunk.text.size());
        });
    };
}

Answer inTurn(std::vector<Answer> answers) {
    // The counter is shared by all copies of the returned function. The fakes copy their answer
    // for each request, and a counter held by value would start at 0 again every time.
    auto next = std::make_shared<std::size_t>(0);
    auto shared = std::make_shared<std::vector<Answer>>(std::move(answers));
    return [shared, next](const Captured &request, httplib::Response &response) {
        // With two answers, successive requests use index 0, 1, 1 and so on. The list must hold at
        // least one answer, since the last index is taken from its size.
        const auto at = std::min((*next)++, shared->size() - 1);
        (*shared)[at](request, response);
    };
}

std::string answerBody(const std::vector<std::string> &texts) {
    base::Json parts = base::Json::array();
    for (const auto &text : texts)
        parts.push_back({{"text", text}});
    return base::Json{{"candidates", base::Json::array({{{"content", {{"parts", parts}, {"role", "model"}}},
                                                          {"finishReason", "STOP"}}})}}
        .dump();
}

// dump() writes one line and escapes line breaks inside the text, so the blank line added here is
// the only one and ends the event.
std::string event(const std::string &text) { return "data: " + answerBody({text}) + "\n\n"; }

std::string apiErrorBody(int code, const std::string &message, const std::string &status) {
    return base::Json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump();
}

FakeGemini::FakeGemini(bool trusted)
    : answer_(jsonAnswer(500, "no answer scripted", "text/plain")),
      names_(dnsfix::testing::FakeNameServer::Mode::Answer),
      server_(http::testing::httpsServer(trusted)) {
    names_.addA(kGeminiHost, "127.0.0.1");
    // [\s\S] also matches line breaks, which a dot would not, so an odd model name still reaches
    // the handler.
    server_->routes().Post(R"(/v1beta/models/([\s\S]+))", [this](const httplib::Request &request,
                                                              httplib::Response &response) {
        Captured captured;
        captured.target = request.target;
        const std::string rest = request.matches[1];
        // Splits at the last colon: "a:b:streamGenerateContent" gives model "a:b" and streaming.
        // Without a colon the whole rest is the model and streaming stays false.
        const auto colon = rest.rfind(':');
        captured.model = rest.substr(0, colon);
        captured.streaming = colon != std::string::npos && rest.substr(colon) == ":streamGenerateContent";
        captured.key = request.get_header_value("x-goog-api-key");
        captured.contentType = request.get_header_value("Content-Type");
        captured.body = request.body;
        captured.headers = request.headers;
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            // Stored before the answer runs, so a client that has its reply can already find its
            // request in requests().
            requests_.push_back(captured);
            answer = answer_;
        }
        // Runs the copy outside the lock, so an answer may itself call requests() or answer()
        // without blocking on the mutex.
        answer(captured, response);
    });
}

void FakeGemini::answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<Captured> FakeGemini::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string FakeGemini::base() const { return server_->url("https", "", kGeminiHost); }

FakeApi::FakeApi(std::vector<std::string> hosts)
    : answer_(jsonAnswer(500, "no answer scripted", "text/plain")),
      names_(dnsfix::testing::FakeNameServer::Mode::Answer),
      server_(http::testing::httpsServer(true)) {
    for (const auto &host : hosts)
        names_.addA(host, "127.0.0.1");
    server_->routes().Post(R"(/.*)", [this](const httplib::Request &request, httplib::Response &response) {
        Captured captured;
        captured.target = request.target;
        // A plain text search: only this spelling, with no space after the colon, counts as
        // streaming. The model and key members stay empty here; tests read them from the body or
        // headers.
        captured.streaming = request.body.find("\"stream\":true") != std::string::npos;
        captured.contentType = request.get_header_value("Content-Type");
        captured.body = request.body;
        captured.headers = request.headers;
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(captured);
            answer = answer_;
        }
        answer(captured, response);
    });
}

void FakeApi::answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<Captured> FakeApi::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string FakeApi::base(const std::string &host, const std::string &path) const {
    return server_->url("https", path, host);
}

}  // namespace vesk::ai::testing

namespace vesk::ai::testing {

void FakeGeminiTest::SetUpTestSuite() {
    net::testing::trustTestRoot();
    http::setDefaultRoots(certs::Pool());
}

void FakeGeminiTest::SetUp() { dnsfix::setResolver(dnsfix::makeStubResolver({fake.names().address()}, table)); }

// The resolver asks a name server that is a member of this fixture, so it is taken away before the
// members are destroyed.
void FakeGeminiTest::TearDown() { dnsfix::setResolver(nullptr); }

void FakeApiTest::SetUpTestSuite() {
    net::testing::trustTestRoot();
    http::setDefaultRoots(certs::Pool());
}

void FakeApiTest::SetUp() { dnsfix::setResolver(dnsfix::makeStubResolver({fake.names().address()}, table)); }

void FakeApiTest::TearDown() { dnsfix::setResolver(nullptr); }

// Sets the base in the request itself, as one FakeApi serves several hosts. The host must be among
// those given to the fake, or its name server has no address for it.
Request FakeApiTest::keyed(const char *host, std::string model, const std::string &path) const {
    Request request;
    request.key = "test-key";
    request.model = std::move(model);
    request.base = fake.base(host, path);
    return request;
}

// Leaves the base unset: the fixture's VESK_GEMINI_URL already carries the fake's address.
Request FakeGeminiTest::keyed(std::string model) const {
    Request request;
    request.key = "test-key";
    request.model = std::move(model);
    return request;
}

}  // namespace vesk::ai::testing
