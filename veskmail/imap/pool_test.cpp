// The pool against scripted TLS servers, with an injected clock.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "veskmail/certs/certs.h"
#include "veskmail/imap/pool.h"
#include "veskmail/net/testkit/imap_test_server.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::imap {
namespace {

using namespace std::chrono_literals;
using base::Context;
using base::ErrorKind;
using net::testing::ImapPeer;
using net::testing::ImapTestServer;

using Reply = std::function<std::string(int connection, const std::string &tag, const std::string &command)>;

std::string ok(const std::string &tag) { return tag + " OK done\r\n"; }

class PoolTest : public ::testing::Test {
protected:
    // Runs once for the suite, before a connection has to accept the test server's certificate.
    static void SetUpTestSuite() { net::testing::trustTestRoot(); }

    // A TLS server whose connections greet and answer through reply.
    std::unique_ptr<ImapTestServer> serve(Reply reply) {
        const auto &pki = net::testing::testPki();
        return std::make_unique<ImapTestServer>(pki.serverCert, pki.serverKey, [reply](ImapPeer &peer, int n) {
            peer.send("* OK ready\r\n");
            // n numbers the connections from 0, so a script can break the first one and serve its
            // replacement.
            peer.serve([&](const std::string &tag, const std::string &command) { return reply(n, tag, command); });
        });
    }
    std::unique_ptr<ImapTestServer> serveOk() {
        return serve([](int, const std::string &tag, const std::string &) { return ok(tag); });
    }
    // The source counts its calls in logins, which shows how often a sign-in was needed. It keeps
    // a reference to the server, so the server must outlive it.
    Pool::LoginSource loginFor(const ImapTestServer &server) {
        return [&server, this]() -> base::Result<Login> {
            ++logins;
            return Login{"Ann", server.address(), "ann", "pw", "", ""};
        };
    }
    // The counter goes up before the command is sent, so failed attempts count too.
    static Pool::Operation run(const std::string &command, int *runs = nullptr) {
        return [command, runs](Conn &conn) -> base::Result<void> {
            if (runs) {
                ++*runs;
            }
            auto done = conn.cmd(command);
            if (!done) {
                return done.error();
            }
            return {};
        };
    }

    // The pool's clock, read through the lambda below, stands still until a test adds to it. It is
    // declared before pool and so outlives it.
    base::Clock::time_point now = base::Clock::now();
    Pool pool{certs::Pool, Timeouts{}, [this] { return now; }};
    int logins = 0;

    // A new pool has pooling off, and without this each use would log out.
    void SetUp() override { pool.setPooling(true); }
};

// Idle time counts from the end of the last use: 45 s is within the limit, the next 55 s are
// beyond it, so NOOP is sent once, before the third CHECK.
TEST_F(PoolTest, AnIdleConnectionGetsANoopOnlyAfter50Seconds) {
    auto server = serveOk();
    const auto login = loginFor(*server);
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    now += 45s;
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    now += 55s;
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    const std::vector<std::string> expected = {R"(LOGIN "ann" "pw")", "CHECK", "CHECK", "NOOP", "CHECK"};
    EXPECT_EQ(server->commands(), expected);
    EXPECT_EQ(server->connections(), 1);
}

// The server hangs up on the NOOP. The pool signs in again before the operation runs, so the
// caller sees only a success.
TEST_F(PoolTest, AFailedNoopMeansAFreshConnection) {
    auto server = serve([](int n, const std::string &tag, const std::string &command) -> std::string {
        if (n == 0 && command == "NOOP") {
            return "";  // hangs up
        }
        return ok(tag);
    });
    const auto login = loginFor(*server);
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    now += 60s;
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    EXPECT_EQ(server->connections(), 2);
}

// NO to a command says nothing against the connection. It stays in the pool, the operation runs
// once, and the next use needs neither a new connection nor another sign-in.
TEST_F(PoolTest, ARefusalKeepsTheConnectionAndIsNotRetried) {
    auto server = serve([](int, const std::string &tag, const std::string &command) {
        return command.starts_with("SELECT") ? tag + " NO [NONEXISTENT] Unknown Mailbox\r\n" : ok(tag);
    });
    const auto login = loginFor(*server);
    int runs = 0;
    auto refused = pool.useConn(Context(), "a", login, [&](Conn &conn) {
        ++runs;
        return conn.Select("Nope");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Refused);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(pool.connected("a"));
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    EXPECT_EQ(server->connections(), 1);
    EXPECT_EQ(logins, 1);
}

TEST_F(PoolTest, AConnectionTheServerClosedIsReplacedWithinTheSameUse) {
    // The first connection ends after its first command, as a server does
    // with a connection idle for too long.
    auto server = serve([](int n, const std::string &tag, const std::string &command) -> std::string {
        if (n == 0 && command == "SECOND") {
            return "";
        }
        return ok(tag);
    });
    const auto login = loginFor(*server);
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("FIRST")));
    // 20 s is too short for a NOOP, so the operation itself finds the connection dead. It runs
    // twice, on connection 0 and on its replacement; an operation must therefore bear being
    // repeated.
    now += 20s;
    int runs = 0;
    auto second = pool.useConn(Context(), "a", login, run("SECOND", &runs));
    EXPECT_TRUE(second) << second.error().message();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(server->connections(), 2);
}

// A connection opened for this very use was not idle, so its failure is reported at once instead
// of being tried again, and nothing stays pooled.
TEST_F(PoolTest, AFailureOnAFreshConnectionIsNotRetried) {
    auto server = serve([](int, const std::string &tag, const std::string &command) -> std::string {
        return command == "BREAK" ? "" : ok(tag);
    });
    int runs = 0;
    auto broken = pool.useConn(Context(), "a", loginFor(*server), run("BREAK", &runs));
    ASSERT_FALSE(broken);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(pool.connected("a"));
}

// Neither failure reaches the operation, so runs stays 0. A refused LOGIN ends the connect, and a
// source that gives no login ends the use before a server is dialed.
TEST_F(PoolTest, ConnectionAndSignInErrorsPoolNothing) {
    auto server = serve([](int, const std::string &tag, const std::string &command) {
        return command.starts_with("LOGIN") ? tag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n" : ok(tag);
    });
    int runs = 0;
    auto refused = pool.useConn(Context(), "a", loginFor(*server), run("CHECK", &runs));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "sign-in refused ([AUTHENTICATIONFAILED] Authentication failed.)");
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(pool.connected("a"));

    auto noLogin = pool.useConn(Context(), "b", [] { return base::Result<Login>(base::Error::user("no login")); },
                                run("CHECK", &runs));
    ASSERT_FALSE(noLogin);
    EXPECT_EQ(noLogin.error().message(), "no login");
}

TEST_F(PoolTest, CancellingAStalledFetchClosesTheConnection) {
    const Context request = Context().withCancel();
    // The server cancels the request once the fetch has reached it, and
    // never answers: only the cancel can end the read.
    auto server = serve([&](int n, const std::string &tag, const std::string &command) {
        if (n == 0 && command.starts_with("UID FETCH")) {
            request.cancel();
        }
        // The untagged line does not complete the command, so the client goes on reading. Later
        // connections get a plain OK, which the last use below needs.
        return n == 0 && command.starts_with("UID FETCH") ? std::string("* 1 FETCH (UID 1)\r\n") : ok(tag);
    });
    const auto login = loginFor(*server);
    const auto started = base::Clock::now();
    auto canceled = pool.useConn(request, "a", login, run("UID FETCH 1:* (BODY.PEEK[])"));
    ASSERT_FALSE(canceled);
    EXPECT_LT(base::Clock::now() - started, 30s);  // far below the 90 s command limit
    EXPECT_FALSE(pool.connected("a"));
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    // One connection for the cancelled use and one for the use after it: a cancelled use does not
    // reconnect.
    EXPECT_EQ(server->connections(), 2);
}

// Only an untagged line comes, so the 200 ms deadline has to end the read. The connection is then
// dropped, since a late answer could still arrive on it.
TEST_F(PoolTest, ADeadlineEndsAStalledRead) {
    auto server = serve([](int, const std::string &tag, const std::string &command) {
        return command == "STALL" ? std::string("* OK still thinking\r\n") : ok(tag);
    });
    auto late = pool.useConn(Context().withTimeout(200ms), "a", loginFor(*server), run("STALL"));
    ASSERT_FALSE(late);
    EXPECT_FALSE(pool.connected("a"));
}

TEST_F(PoolTest, ACancelDuringSignInEndsTheConnect) {
    const Context request = Context().withCancel();
    auto server = serve([&](int, const std::string &tag, const std::string &command) -> std::string {
        if (command.starts_with("LOGIN")) {
            request.cancel();
            return "* OK thinking\r\n";
        }
        return ok(tag);
    });
    // Calls connect directly: the cancel has to take effect during sign-in, before useConn has a
    // connection to tie to the context.
    auto conn = connect(request, Login{"", server->address(), "ann", "pw", "", ""}, certs::Pool());
    ASSERT_FALSE(conn);
    EXPECT_NE(conn.error().message().find("use of closed network connection"), std::string::npos)
        << conn.error().message();
}

TEST_F(PoolTest, UsesOfOneAccountTakeTurns) {
    auto server = serveOk();
    const auto login = loginFor(*server);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto worker = [&](int id) {
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(pool.useConn(Context(), "a", login, [&](Conn &conn) -> base::Result<void> {
                // Counts the operations running at this moment; more than one means that two uses
                // overlapped.
                if (++inside > 1) {
                    overlapped = true;
                }
                auto first = conn.cmd("FIRST " + std::to_string(id));
                auto second = conn.cmd("SECOND " + std::to_string(id));
                --inside;
                return first && second ? base::Result<void>() : base::Error::other("failed");
            }));
        }
    };
    std::thread one(worker, 1);
    std::thread two(worker, 2);
    one.join();
    two.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(server->connections(), 1);
    const auto commands = server->commands();
    // One LOGIN, then 2 threads × 10 rounds × 2 commands: 1 + 40 = 41.
    ASSERT_EQ(commands.size(), 41u);
    for (std::size_t i = 1; i < commands.size(); i += 2) {
        // After LOGIN at index 0, pairs start at the odd indices. Cutting "FIRST " (6) and "SECOND
        // " (7) leaves the worker's number, which must agree within a pair.
        EXPECT_EQ(commands[i].substr(6), commands[i + 1].substr(7)) << i;  // FIRST n, then SECOND n
    }
}

// Without pooling each use signs in, runs and logs out, and no entry is made for the account.
TEST_F(PoolTest, OutsideServeModeEveryUseLogsOut) {
    pool.setPooling(false);
    auto server = serveOk();
    const auto login = loginFor(*server);
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    const std::vector<std::string> expected = {R"(LOGIN "ann" "pw")", "CHECK", "LOGOUT",
                                               R"(LOGIN "ann" "pw")", "CHECK", "LOGOUT"};
    EXPECT_EQ(server->commands(), expected);
    EXPECT_FALSE(pool.connected("a"));
}

TEST_F(PoolTest, TheJanitorLogsOutIdleConnectionsAndSkipsBusyOnes) {
    auto server = serveOk();
    const auto login = loginFor(*server);
    ASSERT_TRUE(pool.useConn(Context(), "a", login, run("CHECK")));
    // Just within the 240 s limit, so the round leaves the connection alone.
    now += 239s;
    pool.janitorPass();
    EXPECT_TRUE(pool.connected("a"));
    ASSERT_TRUE(pool.useConn(Context(), "a", login, [&](Conn &) -> base::Result<void> {
        now += 300s;
        // Run on another thread, because a thread may not try to lock a std::mutex it already
        // holds. By the clock the last use ended 539 s ago, so only the held lock prevents a
        // logout.
        std::thread([&] { pool.janitorPass(); }).join();  // the entry is busy: skipped
        return {};
    }));
    EXPECT_TRUE(pool.connected("a"));
    // The use ended after its own 300 s had passed, so the idle time is 241 s, just over the
    // limit.
    now += 241s;
    pool.janitorPass();
    EXPECT_FALSE(pool.connected("a"));
    EXPECT_EQ(server->commands().back(), "LOGOUT");
}

TEST_F(PoolTest, ForgetConnLogsOut) {
    auto server = serveOk();
    ASSERT_TRUE(pool.useConn(Context(), "a", loginFor(*server), run("CHECK")));
    pool.forgetConn("a");
    // An account without an entry is passed over, and the LOGOUT of "a" stays the last command.
    pool.forgetConn("never used");
    EXPECT_FALSE(pool.connected("a"));
    EXPECT_EQ(server->commands().back(), "LOGOUT");
}

}  // namespace
}  // namespace vesk::imap
