// Many concurrent requests: every output line whole and unmixed, every
// request's data lines before its done line. Run it under ThreadSanitizer
// too (label tsan).
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/base/line_sink.h"
#include "veskmail/cmd/vesk-mail/serve.h"
#include "veskmail/cmd/vesk-mail/serve_process.h"

namespace vesk::mail {
namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;

// Every line must parse and belong to a request that has not finished yet.
void checkLines(const std::string &out, int requests, int dataPerRequest) {
    std::map<std::int64_t, int> data;
    std::set<std::int64_t> done;
    std::size_t pos = 0, count = 0;
    while (pos < out.size()) {
        std::size_t lf = out.find('\n', pos);
        ASSERT_NE(lf, std::string::npos) << "an unfinished line at the end";
        auto json = base::parseJson(std::string_view(out).substr(pos, lf - pos));
        ASSERT_TRUE(json) << out.substr(pos, std::min<std::size_t>(lf - pos, 200));
        std::int64_t id = (*json)["id"].get<std::int64_t>();
        EXPECT_FALSE(done.count(id)) << "a line after the done line of " << id;
        if (json->contains("done")) {
            EXPECT_EQ(data[id], dataPerRequest) << id;
            done.insert(id);
        } else {
            ++data[id];
        }
        pos = lf + 1;
        ++count;
    }
    EXPECT_EQ(done.size(), static_cast<std::size_t>(requests));
    EXPECT_EQ(count, static_cast<std::size_t>(requests * (dataPerRequest + 1)));
}

TEST(ServeRace, ConcurrentRequestsWriteWholeLines) {
    constexpr int kRequests = 64, kLines = 20;
    static CommandTable table = [] {
        CommandTable t = commands();
        t["chatty"] = {[](Req &req, const Args &a) {
            // Long lines, well past a pipe's atomic size.
            std::string payload(12000, a.word(1).at(0));
            for (int i = 0; i < kLines; ++i)
                req.emit(base::Json::object({{"ok", true}, {"n", i}, {"payload", payload}}));
        }};
        return t;
    }();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string out;
    std::mutex mutex;
    std::condition_variable progressed;
    int doneLines = 0;
    std::thread reader([&] {
        char buf[65536];
        std::size_t scanned = 0;
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
            std::lock_guard lock(mutex);
            out.append(buf, static_cast<std::size_t>(n));
            for (std::size_t lf; (lf = out.find('\n', scanned)) != std::string::npos; scanned = lf + 1)
                doneLines += out.compare(scanned, 8, "{\"done\":") == 0;
            progressed.notify_all();
        }
    });
    vesk::testing::TempDir dir;
    auto sink = std::make_shared<base::FdLineSink>(fds[1]);
    auto server = std::make_shared<Server>(sink, std::make_shared<store::Store>(dir.path()), table);
    for (int id = 1; id <= kRequests; ++id)
        server->handleLine("{\"id\":" + std::to_string(id) + ",\"args\":[\"chatty\",\"" +
                           std::string(1, static_cast<char>('a' + id % 26)) + "\"]}");
    {
        // A request's done line is the last thing it writes.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(progressed.wait_for(lock, 60s, [&] { return doneLines == kRequests; })) << doneLines;
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    checkLines(out, kRequests, kLines);
}

TEST(ServeRace, TheProgramAnswersManyRequestsAtOnce) {
    vesk::testing::TempDir dir;
    vesk::testing::writeFile(dir.file("mail/accounts.json"),
                             R"([{"id":"aaaaaaaaaa","name":"<Ann & Bo>","email":"a@x.example"}])");
    constexpr int kRequests = 200;
    std::string input;
    for (int id = 1; id <= kRequests; ++id) {
        const char *command = id % 3 == 0 ? "unread" : id % 3 == 1 ? "accounts" : "list";
        input += "{\"id\":" + std::to_string(id) + ",\"args\":[\"" + command + "\",\"aaaaaaaaaa\"]}\n";
    }
    vesk::mail::ServeProcess engine(dir.file("mail"));
    engine.send(input);
    // The input stays open until every answer is in: at its end the engine
    // stops writing.
    std::string out = engine.readUntilDone(kRequests, std::chrono::seconds(120));
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0);
    checkLines(out, kRequests, 1);
}

}  // namespace
}  // namespace vesk::mail
