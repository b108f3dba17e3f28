// The browse as it runs on a network: queries to 224.0.0.251 port 5353 and
// unicast replies, inside the sandbox's own network namespace, where
// loopback carries the multicast and nothing leaves the machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/sandbox_guard.h"
#include "veskmail/cmd/vesk-print/discovery.h"
#include "veskmail/cmd/vesk-print/mdns.h"
#include "veskmail/cmd/vesk-print/testkit/dns_message.h"
#include "veskmail/cmd/vesk-print/testkit/fake_responder.h"
#include "veskmail/base/line_sink.h"

namespace vesk::print {
namespace {

[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();
using namespace testing;
using namespace std::chrono_literals;

using Lines = base::KeptLines;

TEST(DiscoverMulticast, FindsThePrintersThatAnswerTheGroup) {
    ASSERT_EQ(std::system("ip link set lo multicast on && ip route replace 224.0.0.0/4 dev lo"), 0);
    const std::string name = "Lab._ipps._tcp.local";
    FakeResponder responder(replyOf({rr("_ipps._tcp.local", dnsType::ptr, encodedName(name)),
                                     rr(name, dnsType::srv, srvData(8443, "lab.local")),
                                     rr(name, dnsType::txt, txtData({"rp=ipp/print/lab"}))}),
                            replyOf({rr("lab.local", dnsType::a, std::string("\x7f\0\0\x01", 4))}),
                            /*multicast=*/true);
    browseSettings settings;  // the real group and port
    settings.duration = 1500ms;
    Lines out;
    ASSERT_TRUE(discover(out, settings));
    EXPECT_EQ(out.lines, std::vector<std::string>{
                             R"({"name":"Lab","uri":"ipps://127.0.0.1:8443/ipp/print/lab","color":false,"duplex":false,"secure":true})"});
    auto questions = responder.questions();
    ASSERT_GE(questions.size(), 3u);
    EXPECT_EQ(questions[2], "A");
}

}  // namespace
}  // namespace vesk::print
