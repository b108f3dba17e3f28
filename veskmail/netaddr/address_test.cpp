/*
 * Pins down which address texts are accepted and what they become, going from host and port
 * splitting through IP literals to ports. The accepted cases check each resulting part, and the
 * refused ones each break a different rule. Nothing here is looked up by name except the zones,
 * which sockaddrFor checks against this machine's interfaces.
 */
#include "veskmail/netaddr/address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

namespace vesk::netaddr {
namespace {

TEST(SplitHostPort, FollowsTheUsualRules) {
    struct Case {
        const char *text;
        bool splits;
        const char *host;
        const char *port;
    } cases[] = {
        {"imap.example.com:993", true, "imap.example.com", "993"},
        {"192.0.2.1:53", true, "192.0.2.1", "53"},
        {"[2001:db8::1]:5353", true, "2001:db8::1", "5353"},
        {"[fe80::1%wlan0]:53", true, "fe80::1%wlan0", "53"},
        {"host:", true, "host", ""},
        {"host", false, "", ""},
        {"2001:db8::1", false, "", ""},        // too many colons
        {"[2001:db8::1]", false, "", ""},      // brackets without a port
        {"[2001:db8::1]x:53", false, "", ""},  // text between bracket and colon
        {"a[b]:53", false, "", ""},            // stray brackets
    };
    for (const auto &c : cases) {
        const auto split = splitHostPort(c.text);
        // Must be an ASSERT: the lines below dereference split whenever the table expects a
        // result.
        ASSERT_EQ(split.has_value(), c.splits) << c.text;
        if (c.splits) {
            EXPECT_EQ(split->host, c.host) << c.text;
            EXPECT_EQ(split->port, c.port) << c.text;
        }
    }
}

TEST(SplitHostPort, JoinIsItsInverse) {
    // Two hosts without colons and two with them, so both the plain and the bracketed form make
    // the round trip.
    for (const char *host : {"example.com", "192.0.2.1", "2001:db8::1", "fe80::1%eth0"}) {
        const auto joined = joinHostPort(host, "993");
        const auto split = splitHostPort(joined);
        ASSERT_TRUE(split) << joined;
        EXPECT_EQ(split->host, host);
        EXPECT_EQ(split->port, "993");
    }
    EXPECT_EQ(joinHostPort("::1", "53"), "[::1]:53");
}

TEST(ParseIp, AcceptsLiteralsAndZonesOnly) {
    EXPECT_EQ(parseIp("192.0.2.1")->family, AF_INET);
    // An IPv4-mapped literal is still IPv6 text, and its family must not collapse to AF_INET.
    EXPECT_EQ(parseIp("::ffff:10.0.0.1")->family, AF_INET6);
    const auto zoned = parseIp("fe80::1%wlan0");
    ASSERT_TRUE(zoned);
    EXPECT_EQ(zoned->zone, "wlan0");
    EXPECT_EQ(zoned->text(), "fe80::1%wlan0");
    // "1.2.3" is here because inet_pton, unlike inet_aton, takes no shortened IPv4 forms.
    for (const char *bad : {"", "example.com", "192.0.2.256", "192.0.2.1%eth0", "fe80::1%", "1.2.3"}) {
        EXPECT_FALSE(parseIp(bad)) << bad;
    }
}

TEST(ParseIp, SocketAddressKeepsPortAndNumericZone) {
    socklen_t length = 0;
    // The zone counts as index 7 provided no interface on the machine bears the name "7".
    const auto address = parseIp("fe80::1%7")->sockaddrFor(853, &length);
    ASSERT_TRUE(address);
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&*address);
    EXPECT_EQ(length, sizeof(sockaddr_in6));
    EXPECT_EQ(ntohs(in6->sin6_port), 853);
    EXPECT_EQ(in6->sin6_scope_id, 7u);
    // Parsing accepts any non-empty zone; this one fails only at conversion, being neither an
    // interface name nor a number.
    EXPECT_FALSE(parseIp("fe80::1%no-such-interface")->sockaddrFor(53, &length));
    // The scope id is not carried back, so the expected value has no zone.
    EXPECT_EQ(*ipFromSockaddr(reinterpret_cast<const sockaddr *>(&*address)), *parseIp("fe80::1"));
}

TEST(ParsePort, RangeAndDigitsOnly) {
    // Zero passes as a port; it is sockaddrFor that rejects it as a zone.
    EXPECT_EQ(parsePort("0"), 0);
    EXPECT_EQ(parsePort("65535"), 65535);
    EXPECT_FALSE(parsePort("65536"));
    EXPECT_FALSE(parsePort(""));
    EXPECT_FALSE(parsePort("+53"));
    EXPECT_FALSE(parsePort("053a"));
}

}  // namespace
}  // namespace vesk::netaddr
