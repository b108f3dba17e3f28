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

struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    DeadTable::Clock clock() {
        return [this] { return now; };
    }
};

// Short tries keep a silent server from holding a test up; nothing waits for them.
const StubOptions quick{std::chrono::milliseconds(300), std::chrono::milliseconds(2000)};

std::vector<std::string> texts(const std::vector<net::IpAddress> &addresses) {
    std::vector<std::string> out;
    for (const auto &ip : addresses) {
        out.push_back(ip.text());
    }
    return out;
}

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
    FakeNameServer silent(Mode::Silent);
    FakeNameServer answering(Mode::Answer);
    answering.addA("imap.example.test", "192.0.2.10");
    FakeClock time;
    DeadTable table(time.clock());
    auto resolver = makeStubResolver({silent.address(), answering.address()}, table, quick);

    auto found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), std::vector<std::string>{"192.0.2.10"});
    const int askedFirst = silent.udpQueries();
    EXPECT_GT(askedFirst, 0);
    EXPECT_TRUE(table.isDead(silent.address()));

    time.now += 119s;
    found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(silent.udpQueries(), askedFirst) << "a dead server was asked";

    time.now += 2s;
    found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_GT(silent.udpQueries(), askedFirst) << "the server was not asked again after two minutes";
}

TEST(StubResolver, WithEveryServerDeadTheFirstIsTriedFirst) {
    FakeNameServer silent(Mode::Silent);
    FakeNameServer answering(Mode::Answer);
    answering.addA("imap.example.test", "192.0.2.10");
    FakeClock time;
    DeadTable table(time.clock());
    table.markDead(answering.address());
    table.markDead(silent.address());
    auto resolver = makeStubResolver({silent.address(), answering.address()}, table, quick);
    const auto found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_GT(silent.udpQueries(), 0);
    EXPECT_GT(answering.udpQueries(), 0);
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
    EXPECT_NE(error.message().find(first), std::string::npos) << error.message();
    EXPECT_EQ(error.message().find(second), std::string::npos) << error.message();
    EXPECT_NE(error.message().find("Connection refused"), std::string::npos) << error.message();
    EXPECT_TRUE(table.isDead(first));
    EXPECT_TRUE(table.isDead(second));
}

TEST(StubResolver, ARefusalByReplyCodeFallsBackWithoutMarking) {
    FakeNameServer refusing(Mode::RefuseCode);
    FakeNameServer answering(Mode::Answer);
    answering.addA("imap.example.test", "192.0.2.11");
    DeadTable table;
    auto resolver = makeStubResolver({refusing.address(), answering.address()}, table, quick);
    const auto found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), std::vector<std::string>{"192.0.2.11"});
    EXPECT_GT(refusing.udpQueries(), 0);
    EXPECT_FALSE(table.isDead(refusing.address()));
}

TEST(StubResolver, EndOfStreamOverTcpDoesNotMarkTheServer) {
    FakeNameServer hangingUp(Mode::TruncateThenHangUp);
    FakeNameServer answering(Mode::Answer);
    answering.addA("imap.example.test", "192.0.2.12");
    DeadTable table;
    auto resolver = makeStubResolver({hangingUp.address(), answering.address()}, table, quick);
    const auto found = resolver->lookupHost(Context(), "imap.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_GT(hangingUp.tcpConnections(), 0) << "the truncated answer was not retried over TCP";
    EXPECT_FALSE(table.isDead(hangingUp.address()));
}

TEST(StubResolver, CancelEndsALookupAtOnce) {
    FakeNameServer silent(Mode::Silent);
    DeadTable table;
    // Without the cancel this look-up would wait the whole minute.
    auto resolver = makeStubResolver({silent.address()}, table, {std::chrono::minutes(1), std::chrono::seconds(5)});
    Context context = Context().withCancel();
    std::thread canceler([&] {
        silent.waitForUdpQueries(1, std::chrono::seconds(30));
        context.cancel();
    });
    const auto found = resolver->lookupHost(context, "imap.example.test.");
    canceler.join();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), ErrorKind::Canceled);
    EXPECT_FALSE(table.isDead(silent.address())) << "a canceled look-up says nothing about the server";
}

TEST(StubResolver, DeadlineEndsALookup) {
    FakeNameServer silent(Mode::Silent);
    DeadTable table;
    auto resolver = makeStubResolver({silent.address()}, table, {std::chrono::minutes(1), std::chrono::seconds(5)});
    const auto found = resolver->lookupHost(Context().withTimeout(200ms), "imap.example.test.");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), ErrorKind::Timeout);
}

TEST(Install, SystemKeepsTheSystemResolver) {
    vesk::testing::TempDir dir;
    setenv("MAIL_DNS", " SYSTEM ", 1);
    Install(dir.file("missing.conf"));
    EXPECT_EQ(resolver(), systemResolver());
    setenv("MAIL_DNS", "system", 1);
}

TEST(Install, ListedServersAnswerEveryLookup) {
    FakeNameServer answering(Mode::Answer);
    answering.addA("news.example.test", "192.0.2.30");
    const RefusingPort refusing(RefusingPort::Kind::Udp);
    vesk::testing::TempDir dir;
    vesk::testing::writeFile(dir.file("resolv.conf"), "nameserver " + refusing.address() + "\n");
    setenv("MAIL_DNS", answering.address().c_str(), 1);
    Install(dir.file("resolv.conf"));
    setenv("MAIL_DNS", "system", 1);
    ASSERT_NE(resolver(), systemResolver());
    const auto found = resolver()->lookupHost(Context(), "news.example.test.");
    setResolver(nullptr);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(texts(*found), std::vector<std::string>{"192.0.2.30"});
}

}  // namespace
}  // namespace vesk::dnsfix
