// The server list from NEWS_DNS and resolv.conf, the rotation of successive
// dials, and the resolver against name servers on loopback: each look-up
// starts at the next server, a failing server is asked again at its next
// turn, and when all fail the error is that dial's first.
#include "newsleaf/dnsfix/dnsfix.h"

#include <gtest/gtest.h>

#include "testing/refusing_port.h"
#include "testing/test_support.h"
#include "veskmail/dnsfix/fake_name_server.h"

namespace newsleaf::dnsfix {
namespace {

using namespace std::chrono_literals;
using vesk::base::Context;
using vesk::dnsfix::testing::FakeNameServer;
using vesk::testing::RefusingPort;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;
using Mode = FakeNameServer::Mode;
using List = std::vector<std::string>;

// The first value is the wait for a silent server: 300 ms instead of the default 5 s keeps the
// time-out tests short.
const DialOptions quick{300ms, 2000ms};

TEST(NewsDnsServers, TheListFromTheVariableAndTheSystem)
{
    const struct {
        const char *what;
        std::optional<std::string> newsDns;
        List system;
        List expected;
    } cases[] = {
        {"unset", std::nullopt, {"192.168.1.1:53"}, {"8.8.8.8:53", "1.1.1.1:53", "192.168.1.1:53"}},
        {"empty", "", {}, {"8.8.8.8:53", "1.1.1.1:53"}},
        {"blank", "  \t", {"10.0.0.1:53"}, {"8.8.8.8:53", "1.1.1.1:53", "10.0.0.1:53"}},
        {"System", "System", {"10.0.0.1:53"}, {}},
        {"system with blanks", " SYSTEM ", {}, {}},
        {"mixed entries", "9.9.9.9, 9.9.9.9:5353, ,fd00::1", {"9.9.9.9:53"},
         {"9.9.9.9:53", "9.9.9.9:5353", "[fd00::1]:53"}},
        {"repeats among the named stay", "1.1.1.1,1.1.1.1", {}, {"1.1.1.1:53", "1.1.1.1:53"}},
        {"the system's repeats do not", "", {"8.8.8.8:53", "10.0.0.1:53", "10.0.0.1:53"},
         {"8.8.8.8:53", "1.1.1.1:53", "10.0.0.1:53"}},
        {"bracketed with a port", "[::1]:5300", {}, {"[::1]:5300"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(servers(c.newsDns, c.system), c.expected) << c.what;
}

TEST(NewsDnsServers, ResolvConfNameserversAfterTheVariable)
{
    TempDir dir;
    vesk::testing::writeFile(dir.file("resolv.conf"), "# nameserver 10.9.9.9\n"
                                                      "search example.test\n"
                                                      "nameserver 10.0.0.1 # the router\n"
                                                      "nameserver\t10.0.0.3;x\n"
                                                      "nameserver\n"
                                                      "nameserver 127.0.0.53\n");
    {
        ScopedEnv dns("NEWS_DNS", "127.0.0.1:5353");
        EXPECT_EQ(servers(dir.file("resolv.conf")),
                  (List{"127.0.0.1:5353", "10.0.0.1:53", "10.0.0.3:53", "127.0.0.53:53"}));
    }
    {
        ScopedEnv dns("NEWS_DNS", "system");
        EXPECT_EQ(servers(dir.file("resolv.conf")), List{});
    }
    {
        // A file that does not exist adds no servers and is no error.
        ScopedEnv dns("NEWS_DNS", "127.0.0.1");
        EXPECT_EQ(servers(dir.file("missing.conf")), List{"127.0.0.1:53"});
    }
}

TEST(RotatingDial, SuccessiveDialsStartAtSuccessiveServers)
{
    // Three servers make the start positions 0, 1, 2 and then 3 % 3 = 0, so the fourth order
    // equals the first.
    RotatingDial dial({"a:53", "b:53", "c:53"});
    EXPECT_EQ(dial.order(), (List{"a:53", "b:53", "c:53"}));
    EXPECT_EQ(dial.order(), (List{"b:53", "c:53", "a:53"}));
    EXPECT_EQ(dial.order(), (List{"c:53", "a:53", "b:53"}));
    EXPECT_EQ(dial.order(), (List{"a:53", "b:53", "c:53"}));
    // Without servers there is no position to start at; the order is empty and no remainder is
    // taken by zero.
    RotatingDial empty({});
    EXPECT_EQ(empty.order(), List{});
}

TEST(NewsDnsResolver, EachLookUpStartsAtTheNextServer)
{
    FakeNameServer first(Mode::Answer), second(Mode::Answer), third(Mode::Answer);
    FakeNameServer *all[] = {&first, &second, &third};
    for (auto *server : all)
        server->addA("news.example.test", "192.0.2.7");
    auto resolver = makeResolver({first.address(), second.address(), third.address()}, quick);
    // Four look-ups over three servers, so that the last one wraps round to server 0.
    for (int lookUp = 0; lookUp < 4; ++lookUp) {
        // The query counters run on through the test, so each look-up is judged by the growth
        // since this snapshot. Only one server may show any, since the first one asked answers.
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = all[i]->udpQueries();
        const auto found = resolver->lookupHost(Context(), "news.example.test.");
        ASSERT_TRUE(found) << found.error().message();
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->front().text(), "192.0.2.7");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(all[i]->udpQueries() > before[i], i == lookUp % 3) << "look-up " << lookUp << ", server " << i;
    }
}

TEST(NewsDnsResolver, AFailingServerIsAskedAgainAtItsNextTurn)
{
    // The silent server comes first, so look-ups 0 and 2 begin with it. A table of failed servers
    // kept between look-ups could make look-up 2 pass it over, which the last entry of silentAsked
    // would reveal.
    FakeNameServer silent(Mode::Silent), answering(Mode::Answer);
    answering.addA("news.example.test", "192.0.2.8");
    auto resolver = makeResolver({silent.address(), answering.address()}, quick);
    // Look-ups 0 and 2 start at the silent server, time out there and fall
    // through; look-up 1 starts at the answering one and never reaches it.
    const bool silentAsked[] = {true, false, true};
    for (int lookUp = 0; lookUp < 3; ++lookUp) {
        const int before = silent.udpQueries();
        const auto found = resolver->lookupHost(Context(), "news.example.test.");
        ASSERT_TRUE(found) << lookUp << ": " << found.error().message();
        EXPECT_EQ(silent.udpQueries() > before, silentAsked[lookUp]) << lookUp;
    }
}

TEST(NewsDnsResolver, WhenAllFailTheErrorIsTheDialsFirst)
{
    const RefusingPort first(RefusingPort::Kind::Udp), second(RefusingPort::Kind::Udp);
    auto resolver = makeResolver({first.address(), second.address()}, quick);
    // The expected server is the one each dial starts at: counter values 0, 1, 2 over two servers
    // give first, second, first.
    for (const RefusingPort *expected : {&first, &second, &first}) {
        const auto found = resolver->lookupHost(Context(), "news.example.test.");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().kind(), vesk::base::ErrorKind::Dns);
        const std::string &message = found.error().message();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; whatever follows the address is left open.
        EXPECT_EQ(message.rfind("lookup news.example.test. on " + expected->address() + ": ", 0), 0u) << message;
    }
}

TEST(NewsDnsResolver, AServerNamedByHostNameFailsItsTurn)
{
    FakeNameServer answering(Mode::Answer);
    answering.addA("news.example.test", "192.0.2.9");
    // The server with a host name stands first and the counter starts at 0, so the look-up has to
    // fail there before the second can answer.
    auto resolver = makeResolver({"dns.example.test:53", answering.address()}, quick);
    const auto found = resolver->lookupHost(Context(), "news.example.test.");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->front().text(), "192.0.2.9");
}

TEST(NewsDnsInstall, ReplacesTheProcessResolverUnlessTheListIsEmpty)
{
    TempDir dir;
    vesk::testing::writeFile(dir.file("resolv.conf"), "");
    FakeNameServer answering(Mode::Answer);
    answering.addA("news.example.test", "192.0.2.10");
    {
        // This half runs before the test has installed anything: an empty list must leave the
        // system's resolver in place.
        ScopedEnv dns("NEWS_DNS", "system");
        Install(dir.file("resolv.conf"));
        EXPECT_EQ(vesk::dnsfix::resolver(), vesk::dnsfix::systemResolver());
    }
    {
        ScopedEnv dns("NEWS_DNS", answering.address());
        Install(dir.file("resolv.conf"));
        const auto found = vesk::dnsfix::resolver()->lookupHost(Context(), "news.example.test.");
        // Taken out before the assertions, because a failed ASSERT_TRUE returns from the test at
        // once and would leave the process with a resolver that points at this test's server.
        vesk::dnsfix::setResolver(nullptr);
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(found->front().text(), "192.0.2.10");
        EXPECT_GT(answering.udpQueries(), 0);
    }
}

}  // namespace
}  // namespace newsleaf::dnsfix
