/*
 * Checks which links urls() offers for a set of network interfaces, and when AnnouncedUrls reports
 * a change. The first part is a table in which each row pairs the interfaces with the exact list
 * wanted, so order is tested too. The second part drives one object through a sequence, as each
 * answer depends on the list passed before it.
 */
#include "veskmail/cmd/vesk-share/addresses.h"

#include <gtest/gtest.h>

namespace vesk::share {
namespace {

InterfaceAddress v4(unsigned char a, unsigned char b, unsigned char c, unsigned char d, bool up = true,
                    bool loopback = false) {
    return {up, loopback, {a, b, c, d}};
}

// An IPv4 address in its IPv4-mapped IPv6 form: ten zero bytes, two 0xFF bytes, then the four
// address bytes.
InterfaceAddress mapped(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return {true, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d}};
}

struct UrlCase {
    const char *name;
    std::vector<InterfaceAddress> interfaces;
    std::vector<std::string> want;
};

class Urls : public testing::TestWithParam<UrlCase> {};

TEST_P(Urls, ListsTheReachableAddresses) { EXPECT_EQ(urls(8090, GetParam().interfaces), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Urls,
    testing::Values(
        UrlCase{"UsbFirstInListedOrder",
                {v4(192, 168, 1, 20), v4(10, 11, 99, 7), v4(10, 11, 99, 1)},
                {"http://10.11.99.7:8090", "http://10.11.99.1:8090", "http://192.168.1.20:8090"}},
        UrlCase{"LoopbackAndDownAreLeftOut", {v4(127, 0, 0, 1, true, true), v4(192, 0, 2, 5, false)}, {}},
        UrlCase{"MappedIpv4CountsPlainIpv6DoesNot",
                {mapped(192, 0, 2, 9),
                 {true, false, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
                {"http://192.0.2.9:8090"}},
        UrlCase{"NoInterfaces", {}, {}}),
    [](const auto &info) { return info.param.name; });

TEST(AnnouncedUrls, OnlyAChangeIsAnnouncedAndOrderCounts) {
    AnnouncedUrls a;
    const std::vector<std::string> one = {"http://10.11.99.1:8090", "http://192.0.2.4:8090"};
    const std::vector<std::string> swapped = {one[1], one[0]};
    // The first call counts as a change even for an empty list, since nothing was passed before.
    EXPECT_TRUE(a.changed({}));
    EXPECT_FALSE(a.changed({}));
    EXPECT_TRUE(a.changed(one));
    EXPECT_FALSE(a.changed(one));
    EXPECT_TRUE(a.changed(swapped));
    EXPECT_TRUE(a.changed({}));
}

}  // namespace
}  // namespace vesk::share
