/*
 * Runs the fallback resolver against fake name servers that answer, stay silent, refuse or hang
 * up, and checks both the result and what the dead table remembers. Where the two-minute rule is
 * tested, the table reads a clock that the test moves, so nobody waits for it; the time-outs of
 * single tries are real. The StubResolver tests build their own resolver and table, while the
 * Install tests work on the process-wide one.
 */
#include "veskmail/dnsfix/stub_resolver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "testing/refusing_port.h"
#include "testing/test_support.h"
#include "veskmail/dnsfix/fake_name_server.h"

namespace vesk::dnsfix {
namespace {

using namespace std::chrono_literals;
using base::Context;
using base::ErrorKind;
using testing::FakeNameServer;
using vesk::testing::RefusingPort;
using Mode = FakeNameServer::Mode;

// The function handed out reads this object at each call, so the clock must stay in place and
// outlive the table using it.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    DeadTable::Clock clock() {
        return [this] { return now; };
    }
};

// Short tries keep a silent server from holding a test up; nothing waits for them.
const StubOptions quick{std::chrono::milliseconds(300), std::chrono::milliseconds(2000)};

std::vector<std::string> texts(const std::vector<netaddr::IpAddress> &addresses) {
    std::vector<std::string> out;
    for (const auto &ip : addresses) {
        out.push_back(ip.text());
    }
    return out;
}

// A first server that fails in a way of its own and a second that answers
// imap.example.test, asked in that order, on a clock the test moves.
struct Fallback {
    Fallback(Mode firstMode, const char *answer) : first(firstMode) { answering.addA("imap.example.test", answer); }
    base::Result<std::vector<netaddr::IpAddress>> lookUp() {
        // The trailing dot marks the name as fully qualified; the fake server is given the name
        // without it.
        return resolver->lookupHost(Context(), "imap.example.test.");
    }

    // The order of these members matters: the table is built from the clock, the resolver from the
    // addresses and the table. They go in reverse, so the resolver never refers to a table that is
    // gone.
    FakeNameServer first;
    FakeNameServer answering{Mode::Answer};
    FakeClock time;
    DeadTable table{time.clock()};
    std::shared_ptr<Resolver> resolver = makeStubResolver({first.address(), answering.address()}, table, quick);
};

TEST(StubResolver, AnswersFromTheServer) {
    FakeNameServer server(Mode::Answer);
    server.addA("mail.example.test", "192.0.2.25");
    server.addA("mail.example.test", "192.0.2.26");
    DeadTable table;
    auto resolver = makeStubResolver({server.address()}, table, quick);
    const auto found = resolver->lookupHost(Context(), "mail.example.test");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), (std::vector<std::string>{"192.0.2.25", "192.0.2.26"}));
    EXPECT_FALSE(table.isDead(server.address()));
}

TEST(StubResolver, IpLiteralsNeedNoServer) {
    // The only server is a port that refuses, so the answer cannot have come from a query.
    const RefusingPort refusing(RefusingPort::Kind::Udp);
    DeadTable table;
    auto resolver = makeStubResolver({refusing.address()}, table, quick);
    const auto found = resolver->lookupHost(Context(), "::1");
    ASSERT_TRUE(found);
    EXPECT_EQ(texts(*found), std::vector<std::string>{"::1"});
}

TEST(StubResolver, UnknownNameIsADnsErrorWithTheName) {
    FakeNameServer server(Mode::Answer);
    DeadTable table;
    auto resolver = makeStubResolver({server.address()}, table, quick);
    const auto found = resolver->lookupHost(Context(), "nosuch.example.test.");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), ErrorKind::Dns);
    EXPECT_EQ(found.error().dnsName(), "nosuch.example.test.");
    EXPECT_NE(found.error().message().find("no such host"), std::string::npos);
}

TEST(StubResolver, MxRecordsComeByPreference) {
    FakeNameServer server(Mode::Answer);
    // Added as 20, 5, 10, so neither this order nor its reverse would pass for sorted.
    server.addMx("example.test", 20, "backup.example.test");
    server.addMx("example.test", 5, "mx1.example.test");
    server.addMx("example.test", 10, "mx2.example.test");
    DeadTable table;
    auto resolver = makeStubResolver({server.address()}, table, quick);
    const auto found = resolver->lookupMx(Context(), "example.test.");
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].host, "mx1.example.test");
    EXPECT_EQ((*found)[1].host, "mx2.example.test");
    EXPECT_EQ((*found)[2].host, "backup.example.test");
    EXPECT_EQ((*found)[2].preference, 20);
}

TEST(StubResolver, ASilentServerIsSkippedForTwoMinutes) {
    Fallback servers(Mode::Silent, "192.0.2.10");
    FakeNameServer &silent = servers.first;

    auto found = servers.lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), std::vector<std::string>{"192.0.2.10"});
    // One look-up may send a silent server several queries, so the count serves as a baseline and
    // is not expected to be one.
    const int askedFirst = silent.udpQueries();
    EXPECT_GT(askedFirst, 0);
    EXPECT_TRUE(servers.table.isDead(silent.address()));

    // The clock has stood still since the mark was set. 119 seconds fall short of two minutes; the
    // next step makes it 121 and the mark expires.
    servers.time.now += 119s;
    found = servers.lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(silent.udpQueries(), askedFirst) << "a dead server was asked";

    servers.time.now += 2s;
    found = servers.lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_GT(silent.udpQueries(), askedFirst) << "the server was not asked again after two minutes";
}

TEST(StubResolver, WithEveryServerDeadTheFirstIsTriedFirst) {
    Fallback servers(Mode::Silent, "192.0.2.10");
    // Both marks carry the same clock time. Dead servers are only moved back, never dropped, and
    // the query to the silent one shows that it still got its turn.
    servers.table.markDead(servers.answering.address());
    servers.table.markDead(servers.first.address());
    const auto found = servers.lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_GT(servers.first.udpQueries(), 0);
    EXPECT_GT(servers.answering.udpQueries(), 0);
}

TEST(StubResolver, AllRefusingReportsTheFirstServersError) {
    const RefusingPort firstPort(RefusingPort::Kind::Udp), secondPort(RefusingPort::Kind::Udp);
    const std::string first = firstPort.address(), second = secondPort.address();
    DeadTable table;
    auto resolver = makeStubResolver({first, second}, table, quick);
    const auto found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_FALSE(found);
    const auto &error = found.error();
    EXPECT_EQ(error.kind(), ErrorKind::Dns);
    EXPECT_EQ(error.dnsName(), "imap.example.test.");
    // The second server failed too, as its mark below shows, but the message names the first
    // alone.
    EXPECT_NE(error.message().find(first), std::string::npos) << error.message();
    EXPECT_EQ(error.message().find(second), std::string::npos) << error.message();
    EXPECT_NE(error.message().find("Connection refused"), std::string::npos) << error.message();
    EXPECT_TRUE(table.isDead(first));
    EXPECT_TRUE(table.isDead(second));
}

// A refusal code is still a reply: the next server is asked, but the first has shown that it is
// alive.
TEST(StubResolver, ARefusalByReplyCodeFallsBackWithoutMarking) {
    Fallback servers(Mode::RefuseCode, "192.0.2.11");
    const auto found = servers.lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), std::vector<std::string>{"192.0.2.11"});
    EXPECT_GT(servers.first.udpQueries(), 0);
    EXPECT_FALSE(servers.table.isDead(servers.first.address()));
}

// The truncated UDP answer makes the look-up ask again over TCP, where the server hangs up. That
// sends the query on to the second server without counting against the first.
TEST(StubResolver, EndOfStreamOverTcpDoesNotMarkTheServer) {
    Fallback servers(Mode::TruncateThenHangUp, "192.0.2.12");
    const auto found = servers.lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_GT(servers.first.tcpConnections(), 0) << "the truncated answer was not retried over TCP";
    EXPECT_FALSE(servers.table.isDead(servers.first.address()));
}

TEST(StubResolver, CancelEndsALookupAtOnce) {
    FakeNameServer silent(Mode::Silent);
    DeadTable table;
    // Without the cancel this look-up would wait the whole minute.
    auto resolver = makeStubResolver({silent.address()}, table, {std::chrono::minutes(1), std::chrono::seconds(5)});
    Context context = Context().withCancel();
    std::thread canceler([&] {
        // Waiting for a query makes sure that the cancel meets a look-up under way. The limit of
        // 30 seconds keeps this thread from hanging if none arrives.
        silent.waitForUdpQueries(1, std::chrono::seconds(30));
        context.cancel();
    });
    const auto found = resolver->lookupHost(context, "imap.example.test.");
    // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
    // is still joinable ends the program.
    canceler.join();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), ErrorKind::Canceled);
    EXPECT_FALSE(table.isDead(silent.address())) << "a canceled look-up says nothing about the server";
}

TEST(StubResolver, DeadlineEndsALookup) {
    FakeNameServer silent(Mode::Silent);
    DeadTable table;
    // One try may last a minute, so within 200 ms only the context's deadline can end the look-up.
    auto resolver = makeStubResolver({silent.address()}, table, {std::chrono::minutes(1), std::chrono::seconds(5)});
    const auto found = resolver->lookupHost(Context().withTimeout(200ms), "imap.example.test.");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), ErrorKind::Timeout);
}

TEST(Install, SystemKeepsTheSystemResolver) {
    vesk::testing::TempDir dir;
    setenv("MAIL_DNS", " SYSTEM ", 1);
    Install(dir.file("missing.conf"));
    // Comparing pointers works because systemResolver hands out the same object each time.
    EXPECT_EQ(resolver(), systemResolver());
    setenv("MAIL_DNS", "system", 1);
}

TEST(Install, ListedServersAnswerEveryLookup) {
    FakeNameServer answering(Mode::Answer);
    answering.addA("news.example.test", "192.0.2.30");
    const RefusingPort refusing(RefusingPort::Kind::Udp);
    vesk::testing::TempDir dir;
    // This server takes the second place in the list, behind the one from MAIL_DNS.
    vesk::testing::writeFile(dir.file("resolv.conf"), "nameserver " + refusing.address() + "\n");
    setenv("MAIL_DNS", answering.address().c_str(), 1);
    Install(dir.file("resolv.conf"));
    setenv("MAIL_DNS", "system", 1);
    ASSERT_NE(resolver(), systemResolver());
    const auto found = resolver()->lookupHost(Context(), "news.example.test.");
    // Reset before the assertions, so a failure does not leave later tests with a resolver whose
    // server is gone.
    setResolver(nullptr);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), std::vector<std::string>{"192.0.2.30"});
}

}  // namespace
}  // namespace vesk::dnsfix
