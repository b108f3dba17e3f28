/*
 * Feeds DNS replies built in memory to the browse and compares the JSON lines it yields byte for
 * byte. The constant records describe one printer under both services, and feed() passes them
 * through a browser in whatever order a case wants. Further tables cover paths, flags and label
 * unescaping, and the last test runs discover() over loopback against a responder whose first
 * reply lacks the address.
 */
#include "veskmail/cmd/vesk-print/discovery.h"

#include <gtest/gtest.h>


#include "veskmail/cmd/vesk-print/mdns.h"
#include "veskmail/cmd/vesk-print/testkit/dns_message.h"
#include "veskmail/cmd/vesk-print/testkit/fake_responder.h"
#include "veskmail/base/line_sink.h"

namespace vesk::print {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const std::string ipp = "Office Printer._ipp._tcp.local";
const std::string ipps = "Office Printer._ipps._tcp.local";
const std::string ptrIpp = rr("_ipp._tcp.local", dnsType::ptr, encodedName(ipp));
const std::string ptrIpps = rr("_ipps._tcp.local", dnsType::ptr, encodedName(ipps));
const std::string srvIpp = rr(ipp, dnsType::srv, srvData(631, "office.local"));
const std::string srvIpps = rr(ipps, dnsType::srv, srvData(443, "office.local"));
// The expected lines also show that "Color=T" counts as true and that "plain", which has no "=",
// changes nothing.
const std::string txt = rr(ipp, dnsType::txt, txtData({"ty=Acme Jet 5", "rp=/ipp/print", "Color=T", "duplex=F", "plain"}));
const std::string address = rr("Office.local", dnsType::a, "\xc0\xa8\x01\x05");

// One browser sees all the datagrams of a case, so earlier records count for later ones. With the
// markers, {"|", plainLine, "|"} means that the line came with the second datagram.
std::vector<std::string> feed(const std::vector<std::vector<std::string>> &datagrams) {
    browser b;
    std::vector<std::string> lines;
    for (const auto &d : datagrams) {
        for (const auto &line : b.take(replyOf(d)))
            lines.push_back(*base::encodeLine(line));
        lines.push_back("|");  // where a datagram ended
    }
    return lines;
}

const std::string plainLine =
    R"({"name":"Office Printer","uri":"ipp://192.168.1.5:631/ipp/print","model":"Acme Jet 5","color":true,"duplex":false,"secure":false})";
const std::string secureLine =
    R"({"name":"Office Printer","uri":"ipps://192.168.1.5:443/ipp/print","color":false,"duplex":false,"secure":true})";

// Twins share a name and differ in security: once the plain line is out the secure one is
// withheld, but a secure line written first doesn't hold back the plain one.
TEST(Browser, WritesEachPrinterOnceAsSoonAsItIsComplete) {
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> datagrams;
        std::vector<std::string> lines;
    } cases[] = {
        {"everything in one reply", {{ptrIpp, srvIpp, txt, address}}, {plainLine, "|"}},
        {"the address comes later", {{ptrIpp, srvIpp, txt}, {address}, {ptrIpp, srvIpp, address}}, {"|", plainLine, "|", "|"}},
        {"plain twin first: one line", {{ptrIpp, ptrIpps, srvIpp, srvIpps, txt, address}}, {plainLine, "|"}},
        {"secure twin completes first: both", {{ptrIpps, srvIpps, address}, {ptrIpp, srvIpp, txt}},
         {secureLine, "|", plainLine, "|"}},
        {"SRV before PTR keeps the lower-cased name",
         {{srvIpp, address}, {ptrIpp}},
         {R"({"name":"office printer","uri":"ipp://192.168.1.5:631/ipp/print","color":false,"duplex":false,"secure":false})", "|", "|"}},
        {"IPv6 only is not listed",
         {{ptrIpp, srvIpp, rr("office.local", 28, std::string(16, '\x01'))}}, {"|"}},
        {"malformed datagrams are skipped",
         {{std::string("\x07oops")}, {ptrIpp, srvIpp, txt, address}}, {"|", plainLine, "|"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(feed(c.datagrams), c.lines) << c.what;
}

// An rp without a leading slash gains one, and an empty rp gives /ipp/print. "DUPLEX=t" is true
// but "color=true" is not. The byte 255 from \999 isn't UTF-8, so the line carries EF BF BD
// instead.
TEST(Browser, BuildsNamesPathsAndFlags) {
    struct Case {
        std::string instance;
        std::vector<std::string> txt;
        std::string line;
    } cases[] = {
        {R"(My\032Printer\.2)", {"rp=ipp/print"},
         R"({"name":"My Printer.2","uri":"ipp://192.168.1.5:631/ipp/print","color":false,"duplex":false,"secure":false})"},
        {R"(Big\999)", {"rp=ipp/printer/2", "color=true", "DUPLEX=t"},
         "{\"name\":\"Big\xEF\xBF\xBD\",\"uri\":\"ipp://192.168.1.5:631/ipp/printer/2\",\"color\":false,\"duplex\":true,\"secure\":false}"},
        {"Tail\\", {"rp=", "Color=F"},
         R"({"name":"Tail\\","uri":"ipp://192.168.1.5:631/ipp/print","color":false,"duplex":false,"secure":false})"},
    };
    for (const auto &c : cases) {
        std::string name = c.instance + "._ipp._tcp.local";
        auto lines = feed({{rr("_ipp._tcp.local", dnsType::ptr, encodedName(name)),
                            rr(name, dnsType::srv, srvData(631, "office.local")),
                            rr(name, dnsType::txt, txtData(c.txt)), address}});
        EXPECT_EQ(lines, (std::vector<std::string>{c.line, "|"})) << c.instance;
    }
}

// A numeric escape needs three decimal digits: \065BC is byte 65, "A", and then "BC". With fewer,
// just the backslash goes, and a backslash at the very end stays.
TEST(UnescapeInstance, FollowsDnsSdRules) {
    const std::pair<const char *, std::string> cases[] = {
        {R"(a\032b)", "a b"}, {R"(a\.b)", "a.b"}, {R"(\\)", "\\"}, {R"(x\)", "x\\"},
        {R"(\300)", "\xff"},  {R"(\1)", "1"},     {R"(\12)", "12"}, {R"(\065BC)", "ABC"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(unescapeInstance(in), out) << in;
}

using Lines = base::KeptLines;

TEST(Discover, AsksForAMissingAddressAndWritesThePrinter) {
    FakeResponder responder(replyOf({ptrIpp, srvIpp, txt}), replyOf({address}));
    browseSettings settings;
    settings.duration = 700ms;
    settings.resend = 200ms;
    settings.wait = 50ms;
    settings.address = "127.0.0.1";
    settings.port = responder.port();
    Lines out;
    auto browsed = discover(out, settings);
    ASSERT_TRUE(browsed);
    EXPECT_EQ(out.lines, std::vector<std::string>{plainLine});
    auto questions = responder.questions();
    // Resends may add questions, so the count is a lower bound; it also guards the three indexes
    // below.
    ASSERT_GE(questions.size(), 3u);
    EXPECT_EQ(questions[0], "PTR");
    EXPECT_EQ(questions[1], "PTR");
    EXPECT_EQ(questions[2], "A");
}

}  // namespace
}  // namespace vesk::print
