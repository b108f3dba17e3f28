// The handwriting service through VESK_INK_URL and injected endpoint lists,
// against a fake on a loopback host; the built-in hosts are never called.
#include "veskmail/cmd/vesk-ai/ink.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using testing::Captured;
using testing::jsonAnswer;
using testing::kOtherHost;

// Four raw candidates of which the tests expect two: " hello " trims to a repeat of "hello", and
// the empty one is dropped, leaving hello and help in the service's order.
constexpr const char *kWords = R"(["SUCCESS",[["abc",["hello"," hello ","","help"],[],{}]]])";

// One stroke of three number lists. The expected request body holds them in the same order, with
// 2.5 keeping its fraction and whole numbers written without a decimal point.
Request written() {
    Request request;
    request.ink = {Stroke{{{1, 2.5}, {3, 4}, {0, 9}}}};
    request.w = 800;
    request.h = 200;
    return request;
}

class InkTest : public testing::FakeApiTest {
protected:
    std::string url(const std::string &path) const { return fake.base(kOtherHost, path); }
};

TEST_F(InkTest, TheConfiguredEndpointAloneIsAsked) {
    // Set before readInk is called below without an endpoint list, so that call has to find its
    // address through the variable and not the built-in pair.
    vesk::testing::ScopedEnv configured("VESK_INK_URL", url("/ink?x=1"));
    EXPECT_EQ(inkEndpoints(), std::vector<std::string>{url("/ink?x=1")});
    fake.answer(jsonAnswer(200, kWords));
    const auto reply = readInk(written());
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.candidates, (std::vector<std::string>{"hello", "help"}));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ink?x=1");
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "Mozilla/5.0 (Linux) Vellora");
    // The whole body is compared as text, so member order and number format count too: w 800 and h
    // 200 must come out as the writing area's width and height.
    EXPECT_EQ(requests[0].body,
              R"({"options":"enable_pre_space","requests":[{"writing_guide":{"writing_area_width":800,)"
              R"("writing_area_height":200},"ink":[[[1,2.5],[3,4],[0,9]]],"language":"en"}]})");

    // The fake keeps counting across both calls. Two requests in total therefore mean one per
    // call: a 403 from the sole endpoint is reported at once, without asking it again.
    fake.answer(jsonAnswer(403, "no"));
    const auto refused = readInk(written());
    EXPECT_EQ(refused.code, codes::kOther);
    EXPECT_EQ(refused.error, "The handwriting service answered 403 Forbidden");
    EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(InkEndpoints, BuiltInPairWithoutTheVariable) {
    // A null value and an empty one must both lead to the built-in pair.
    for (const char *unset : {static_cast<const char *>(nullptr), ""}) {
        vesk::testing::ScopedEnv none("VESK_INK_URL", unset);
        const auto endpoints = inkEndpoints();
        ASSERT_EQ(endpoints.size(), 2u);
        // This text also occurs inside the second address, so it is the next check, with its
        // longer path, that pins the order of the pair.
        EXPECT_NE(endpoints[0].find("/request?ime=handwriting&app=mobilesearch&cs=1&oe=UTF-8"), std::string::npos);
        EXPECT_NE(endpoints[1].find("/inputtools/request?ime=handwriting&app=mobilesearch&cs=1&oe=UTF-8"),
                  std::string::npos);
    }
}

TEST_F(InkTest, EndpointsAreTriedInTurnUntilOneAnswers) {
    // Paths choose the fake's answer.
    fake.answer([](const Captured &request, httplib::Response &response) {
        // The query is cut off first because every address in the cases below ends in
        // "?ime=handwriting".
        const auto path = request.target.substr(0, request.target.find('?'));
        response.status = 200;
        // Sleeps past the 2 s limit given to readInk, then goes on to the good answer, which comes
        // too late to count.
        if (path == "/slow")
            std::this_thread::sleep_for(4s);
        // The good candidates are still sent with the 503, so the case passes just when the status
        // decides and the body is ignored.
        if (path == "/down")
            response.status = 503;
        if (path == "/bad") {
            response.set_content("[]", "application/json");
            return;
        }
        if (path == "/failed") {
            response.set_content(R"(["FAILED",[]])", "application/json");
            return;
        }
        // A success whose candidates are blank is a final answer: readInk must stop with "Couldn't
        // read that." and leave the next endpoint unasked.
        if (path == "/empty") {
            response.set_content(R"(["SUCCESS",[["abc",[" ",""]]]])", "application/json");
            return;
        }
        response.set_content(kWords, "application/json");
    });
    struct Case {
        const char *name;
        std::vector<std::string> paths;
        // How many endpoints must have been reached, which tells falling through to the next one
        // from stopping early.
        std::size_t asked;
        const char *code;  // empty: candidates
        std::string error;
    } cases[] = {
        {"the first times out", {"/slow", "/good"}, 2, "", ""},
        {"a bad status, then a malformed answer", {"/down", "/bad"}, 2, codes::kOther,
         "The handwriting service sent something unexpected."},
        {"a refusal status, then success", {"/failed", "/good"}, 2, "", ""},
        {"the last failure counts", {"/bad", "/down"}, 2, codes::kOther,
         "The handwriting service answered 503 Service Unavailable"},
        {"the status sentence", {"/failed"}, 1, codes::kOther, "The handwriting service said: FAILED"},
        {"no candidates stops", {"/empty", "/good"}, 1, codes::kUnreadable, "Couldn't read that."},
        {"a timeout alone", {"/slow"}, 1, codes::kOffline, "No internet connection."},
    };
    for (const auto &c : cases) {
        std::vector<std::string> endpoints;
        for (const auto &path : c.paths)
            endpoints.push_back(url(path + "?ime=handwriting"));
        // Requests pile up in the fake over the cases, so each case counts from here.
        const auto before = fake.requests().size();
        // Each service has its own limit, long enough for a busy machine's
        // loopback answer and shorter than the slow one's.
        const auto reply = readInk(written(), endpoints, 2s);
        EXPECT_EQ(fake.requests().size() - before, c.asked) << c.name;
        if (*c.code == '\0') {
            EXPECT_TRUE(reply.ok) << c.name << ": " << reply.error;
            EXPECT_EQ(reply.candidates, (std::vector<std::string>{"hello", "help"})) << c.name;
        } else {
            EXPECT_EQ(reply.code, c.code) << c.name;
            EXPECT_EQ(reply.error, c.error) << c.name;
        }
    }
}

TEST_F(InkTest, NothingWrittenAsksNobody) {
    Request empty;
    // A default request has no strokes. The endpoint given would answer well, so the failure can
    // only come from the check made before sending.
    const auto reply = readInk(empty, {url("/good")});
    EXPECT_EQ(reply.code, codes::kUnreadable);
    EXPECT_EQ(reply.error, "Nothing written.");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(InkTest, AnUnreachableHostIsOffline) {
    // A failed connection gets the offline code, the same as a timeout, while a bad status or a
    // malformed answer gets kOther.
    const auto reply = readInk(written(), {"https://nowhere.service.test:1/request"}, 2s);
    EXPECT_EQ(reply.code, codes::kOffline);
    EXPECT_EQ(reply.error, "No internet connection.");
}

}  // namespace
}  // namespace vesk::ai
