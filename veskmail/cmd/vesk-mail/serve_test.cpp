/*
 * Drives a Server inside the test process, mostly through handleLine and once through serve on a
 * pipe, and compares the exact lines that reach a capturing sink. The fixture starts from the real
 * command table and adds commands that throw, echo, emit NaN, wait for a cancel or block, so that
 * unusual endings can be produced at will. Requests run on detached threads, so tests go through
 * settle before they compare output, and two promises tell when a command has begun and when it
 * may go on.
 */
#include "veskmail/cmd/vesk-mail/serve.h"

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"

namespace vesk::mail {
namespace {

using namespace std::chrono_literals;

class ServeTest : public ::testing::Test {
protected:
    ServeTest() : store(std::make_shared<store::Store>(dir.path())) {
        table = commands();
        table["throws"] = {[](Req &, const Args &) { throw std::runtime_error("index out of range"); }};
        table["echo"] = {[](Req &req, const Args &a) {
            req.emit(base::Json::object({{"ok", true}, {"input", req.input()}, {"word", a.word(1)}}));
        }};
        table["nan"] = {[](Req &req, const Args &) {
            req.emit(base::Json::object({{"ok", true}, {"value", std::nan("")}}));
        }};
        // Signals before it waits, so the test can send its cancel line knowing that the command
        // is already running.
        table["waits"] = {[this](Req &req, const Args &) {
            started.set_value();
            // Bounded: a test that forgets to cancel fails instead of hanging.
            if (!req.ctx().waitFor(20s))
                req.fail(base::Error::other("never canceled"));
            // Reached only when the context ended within the 20 seconds, which is why err() can be
            // dereferenced here.
            req.fail(*req.ctx().err());
        }};
        table["blocks"] = {[this](Req &req, const Args &) {
            started.set_value();
            release.get_future().wait_for(20s);
            req.emit(base::Json::object({{"ok", true}}));
        }};
        // Server keeps only a reference to the table, so it is a member of the fixture and is
        // filled before any request runs.
        server = std::make_shared<Server>(sink, store, table);
    }

    // Waits (bounded) until the given number of requests, counted from the
    // start, have offered their done lines.
    std::vector<std::string> settle(int requests) {
        EXPECT_TRUE(sink->waitForDoneLines(requests, 20s)) << "not every request finished";
        return sink->lines();
    }

    // Must stay ahead of store: members are built in declaration order, and the store is created
    // from dir.path().
    vesk::testing::TempDir dir;
    std::shared_ptr<store::Store> store;
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    CommandTable table;
    std::shared_ptr<Server> server;
    // A promise can be set only once, and its future fetched only once, so a test can run either
    // waits or blocks, and only one time.
    std::promise<void> started, release;
};

TEST_F(ServeTest, AccountsOnAnEmptyStore) {
    server->handleLine(R"({"id":7,"args":["accounts"]})");
    EXPECT_EQ(settle(1), (std::vector<std::string>{R"({"data":{"accounts":[],"ok":true},"id":7})",
                                                  R"({"done":true,"id":7,"ok":true})"}));
}

TEST_F(ServeTest, AnUnknownActionFailsTheRequest) {
    server->handleLine(R"({"id":8,"args":["nosuch"]})");
    EXPECT_EQ(settle(1), (std::vector<std::string>{R"({"data":{"error":"unknown mail action \"nosuch\"","ok":false},"id":8})",
                                                  R"({"done":true,"id":8,"ok":false})"}));
}

TEST_F(ServeTest, LinesThatAreNoRequestGetNoAnswer) {
    // Nearly all of these fail in decodeServeRequest. The last one decodes, but its nonzero cancel
    // makes handleLine treat it as a cancel line, so its id and args are ignored.
    for (const char *line : {"", "not json", "[1,2]", "42", R"({"id":"7","args":["accounts"]})",
                             R"({"id":7,"args":"accounts"})", R"({"id":7,"args":["accounts",3]})",
                             R"({"id":7.5,"args":["accounts"]})", R"({"id":7,"args":["accounts"],"input":5})",
                             R"({"cancel":9,"id":10,"args":["accounts"]})"})
        server->handleLine(line);
    // A request is counted before handleLine returns and uncounted only after its done line is
    // offered, so one that had already finished would show up in the lines checked next.
    EXPECT_EQ(server->running(), 0);  // none was started
    EXPECT_TRUE(settle(0).empty());
}

TEST_F(ServeTest, MissingMembersReadAsZeroAndEmpty) {
    server->handleLine(R"({"args":["echo"],"extra":{"x":1}})");
    server->handleLine(R"({"id":4,"args":[]})");
    auto lines = settle(2);
    ASSERT_EQ(lines.size(), 4u);
    // The two requests run on separate threads, so their lines may arrive in any order. Sorting
    // puts data before done, and error before input.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], R"({"data":{"error":"unknown mail action \"\"","ok":false},"id":4})");
    EXPECT_EQ(lines[1], R"({"data":{"input":"","ok":true,"word":""},"id":0})");
    EXPECT_EQ(lines[2], R"({"done":true,"id":0,"ok":true})");
    EXPECT_EQ(lines[3], R"({"done":true,"id":4,"ok":false})");
}

TEST_F(ServeTest, InputReachesTheCommand) {
    server->handleLine(R"({"id":2,"args":["echo","w<1>"],"input":"[\"a\"]"})");
    EXPECT_EQ(settle(1).at(0), R"({"data":{"input":"[\"a\"]","ok":true,"word":"w\u003c1\u003e"},"id":2})");
}

TEST_F(ServeTest, AFaultIsAnsweredAndServingGoesOn) {
    ::testing::internal::CaptureStderr();
    server->handleLine(R"({"id":5,"args":["throws"]})");
    auto lines = settle(1);
    // Only the start is compared, since a stack trace follows. The fault is written to standard
    // error before the reply, so it is complete once the done line is in.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("vesk-mail: index out of range\n", 0), 0u);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"({"data":{"error":"The mail engine hit a problem: index out of range","ok":false},"id":5})",
                         R"({"done":true,"id":5,"ok":false})"}));
    server->handleLine(R"({"id":6,"args":["accounts"]})");
    // The sink still holds the first request's lines: 2 requests with a data and a done line each
    // make 4.
    EXPECT_EQ(settle(2).size(), 4u);
}

TEST_F(ServeTest, AReplyThatCannotBeEncodedBecomesTheEncodersFailure) {
    server->handleLine(R"({"id":3,"args":["nan"]})");
    // The done line still says ok, because runRequest returns false only when the command throws,
    // and this one returned normally.
    EXPECT_EQ(settle(1), (std::vector<std::string>{R"({"data":{"error":"json: unsupported value: NaN","ok":false},"id":3})",
                                                  R"({"done":true,"id":3,"ok":true})"}));
}

TEST_F(ServeTest, ACancelLineEndsTheRunningRequest) {
    server->handleLine(R"({"id":9,"args":["waits"]})");
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
    server->handleLine(R"({"cancel":9})");
    server->handleLine(R"({"cancel":12345})");  // not running: nothing
    EXPECT_EQ(settle(1), (std::vector<std::string>{R"({"data":{"error":"context canceled","ok":false},"id":9})",
                                                  R"({"done":true,"id":9,"ok":false})"}));
}

TEST_F(ServeTest, AtTheEndOfInputRunningRequestsWriteNothingMore) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string input = "{\"id\":1,\"args\":[\"blocks\"]}\n";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    std::thread serving([&] { server->serve(fds[0]); });
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
    // The pipe's write end is closed, so serve sees the end of input after one line, closes the
    // sink and returns without joining the request thread.
    serving.join();  // serve returned while the request still runs
    EXPECT_EQ(server->running(), 1);
    release.set_value();
    // The command now emits its reply and finish offers the done line, but the sink is closed and
    // records neither.
    EXPECT_TRUE(settle(1).empty());
    ::close(fds[0]);
}

}  // namespace
}  // namespace vesk::mail
