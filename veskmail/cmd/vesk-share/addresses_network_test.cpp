// The addresses as the system lists them, inside the sandbox's own network
// namespace: veth interfaces carrying the USB network's 10.11.99.x and
// documentation addresses. Their peers stay down, so nothing is ever sent.
#include "veskmail/cmd/vesk-share/addresses.h"

#include "testing/child_program.h"
#include "testing/sandbox_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

namespace vesk::share {
namespace {

using namespace std::chrono_literals;
using vesk::testing::ChildProgram;

// The initialiser makes the check ahead of the tests below, which delete and create interfaces.
// The value itself is never read.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

const std::string kProgram = VESK_SHARE_PROGRAM;

// A failed assertion leaves only this function; callers go on unless they ask HasFatalFailure.
void ip(const std::string &args) { ASSERT_EQ(std::system(("ip " + args).c_str()), 0) << "ip " << args; }

// A veth interface (its peer left down) with the given IPv4 and IPv6 addresses.
void addInterface(const std::string &name, const std::vector<std::string> &addresses, bool up) {
    // Clears a leftover of the same name, and its peer goes with it. The command fails when there
    // is none, so its status is ignored.
    std::system(("ip link del " + name + " 2>/dev/null").c_str());
    ip("link add " + name + " type veth peer name " + name + "-peer");
    for (const auto &a : addresses) {
        const bool v6 = a.find(':') != std::string::npos;
        // nodad skips duplicate address detection, which would otherwise hold an IPv6 address back
        // as tentative at first.
        ip((v6 ? "-6 addr add " : "addr add ") + a + " dev " + name + (v6 ? " nodad" : ""));
    }
    // This sets the up flag, which is what urls looks at; it doesn't matter that the link has no
    // carrier while the peer is down.
    if (up) ip("link set " + name + " up");
}

struct Interface {
    std::string name;
    std::vector<std::string> addresses;
    bool up;
};

struct AddressCase {
    const char *name;
    std::vector<Interface> interfaces;  // made in this order
    // In the order of the output; empty stands for null in the program's line.
    std::vector<std::string> want;
};

class SystemAddresses : public ::testing::TestWithParam<AddressCase> {
protected:
    void SetUp() override {
        // Removes the names used by all the cases, not just this one's: a usb0 left from another
        // case would add URLs to OnlyWifi.
        std::system("ip link del wlan0 2>/dev/null; ip link del usb0 2>/dev/null; ip link del eth1 2>/dev/null");
        for (const auto &i : GetParam().interfaces) {
            addInterface(i.name, i.addresses, i.up);
            if (HasFatalFailure()) return;
        }
    }
};

// Calls the functions directly. In the first case wlan0 is created before usb0, so the USB
// addresses come first only if urls moves them; eth1 is missing because it's down, and the IPv6
// address because it has no IPv4 form.
TEST_P(SystemAddresses, AreReadAndOrderedUsbFirst) {
    EXPECT_EQ(urls(18090, systemInterfaces()), GetParam().want);
}

// Runs the real program on the same interfaces. The whole output is compared, so a second line or
// any other text on standard output would fail the test.
TEST_P(SystemAddresses, AreTheProgramsFirstEventLine) {
    ChildProgram share({kProgram, "-port", "18090", "-shm", "/dev/shm/none", "-backups", ""});
    ASSERT_TRUE(share.waitFor([&] { return share.out().find('\n') != std::string::npos; }, 20s)) << share.err();
    // With no address to offer, the program prints null and not an empty array.
    const auto want = GetParam().want.empty() ? nlohmann::json(nullptr) : nlohmann::json(GetParam().want);
    EXPECT_EQ(share.out(), nlohmann::json({{"urls", want}}).dump() + "\n");
}

// The last argument makes each case's name part of the test's name, so names may hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Veth, SystemAddresses,
    ::testing::Values(
        AddressCase{"UsbBeforeWifiInListedOrder",
                    {{"wlan0", {"192.0.2.10/24", "2001:db8::1/64"}, true},
                     {"usb0", {"10.11.99.1/29", "10.11.99.5/29"}, true},
                     {"eth1", {"198.51.100.7/24"}, false}},
                    {"http://10.11.99.1:18090", "http://10.11.99.5:18090", "http://192.0.2.10:18090"}},
        AddressCase{"OnlyWifi", {{"wlan0", {"203.0.113.4/24"}, true}}, {"http://203.0.113.4:18090"}},
        AddressCase{"DownAndIpv6OnlyGiveNull",
                    {{"wlan0", {"2001:db8::2/64"}, true}, {"usb0", {"10.11.99.1/29"}, false}},
                    {}}),
    [](const auto &info) { return info.param.name; });

std::vector<std::string> lines(const std::string &out) {
    std::vector<std::string> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The watch looks every 10 s; each change is announced once, in order.
TEST(AddressWatch, AnnouncesEachChangeOfTheListOnce) {
    std::system("ip link del wlan0 2>/dev/null; ip link del usb0 2>/dev/null");
    addInterface("wlan0", {"192.0.2.10/24"}, true);
    ChildProgram share({kProgram, "-port", "18091", "-shm", "/dev/shm/none", "-backups", ""});
    // Waits for at least n lines; 40 s leaves room for several looks of the watch.
    const auto linesAre = [&](size_t n) {
        return share.waitFor([&] { return lines(share.out()).size() >= n; }, 40s);
    };
    ASSERT_TRUE(linesAre(1)) << share.err();
    // Each change waits until the one before has been announced. Two changes between the same two
    // looks would be seen as one and give a single line.
    addInterface("usb0", {"10.11.99.1/29"}, true);
    ASSERT_TRUE(linesAre(2)) << share.out();
    // The interface keeps its address but is no longer up, so its URL goes.
    ip("link set usb0 down");
    ASSERT_TRUE(linesAre(3)) << share.out();
    // Takes away the last usable address, which must be announced as null.
    ip("addr del 192.0.2.10/24 dev wlan0");
    ASSERT_TRUE(linesAre(4)) << share.out();
    // Comparing all the lines also shows that no list was announced twice up to then.
    EXPECT_EQ(lines(share.out()), (std::vector<std::string>{
                                      R"({"urls":["http://192.0.2.10:18091"]})",
                                      R"({"urls":["http://10.11.99.1:18091","http://192.0.2.10:18091"]})",
                                      R"({"urls":["http://192.0.2.10:18091"]})",
                                      R"({"urls":null})",
                                  }));
}

}  // namespace
}  // namespace vesk::share
