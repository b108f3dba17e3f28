/*
 * Pins down how server addresses are completed, how resolv.conf text is read and how MAIL_DNS
 * combines with it. The larger checks are tables fed straight to the functions; parse wraps a
 * string in a stream, so the reading cases need no file. Only the last test touches the
 * environment, and it leaves MAIL_DNS at "system", for which servers() returns an empty list.
 */
#include "veskmail/dnsfix/server_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "testing/test_support.h"

namespace vesk::dnsfix {
namespace {

using List = std::vector<std::string>;

// An interface suffix stays inside the brackets, and a host name is given a port here as well; it
// is servers() that filters names out later.
TEST(WithPort, NormalisesOneAddress) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"192.0.2.1", "192.0.2.1:53"},
        {"192.0.2.1:5353", "192.0.2.1:5353"},
        {"2001:db8::1", "[2001:db8::1]:53"},
        {"[2001:db8::1]:5353", "[2001:db8::1]:5353"},
        {"fe80::1%wlan0", "[fe80::1%wlan0]:53"},
        {"dns.example", "dns.example:53"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(withPort(c.in), c.out) << c.in;
    }
}

List parse(const std::string &text) {
    std::istringstream in(text);
    return systemServers(in);
}

// The keyword is case-sensitive, a comment may start right after the address, and further words on
// the line are ignored.
TEST(SystemServers, ReadsNameserverLines) {
    struct Case {
        const char *text;
        List expected;
    } cases[] = {
        {"nameserver 192.0.2.53 # home router\n", {"192.0.2.53:53"}},
        {"nameserver 192.0.2.53;backup\n", {"192.0.2.53:53"}},
        {"nameserver\n", {}},
        {"NAMESERVER 192.0.2.53\n", {}},
        {"#nameserver 192.0.2.53\n;nameserver 192.0.2.54\n", {}},
        {"nameserver fe80::1%wlan0\n", {"[fe80::1%wlan0]:53"}},
        {"nameserver [2001:db8::53]:5353\n", {"[2001:db8::53]:5353"}},
        {"search example.test\r\nnameserver 192.0.2.1\r\nnameserver\t192.0.2.2  extra words\n",
         {"192.0.2.1:53", "192.0.2.2:53"}},
        {"nameserver 192.0.2.9", {"192.0.2.9:53"}},  // no line feed at the end
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
    }
}

TEST(SystemServers, AnOverlongLineEndsTheReading) {
    // These 70000 bytes exceed the limit, so the server before the line is kept and the one after
    // it is never reached.
    const std::string longLine(70000, 'x');
    EXPECT_EQ(parse("nameserver 192.0.2.1\n" + longLine + "\nnameserver 192.0.2.2\n"), List{"192.0.2.1:53"});
    // A line that just fits is read, and reading goes on after it.
    const std::string fits = "nameserver 192.0.2.3 #" + std::string(65535 - 22, 'y');
    // The text up to the comment sign takes 22 bytes, so 65513 filler bytes make 65535, the
    // longest line accepted. One more would end the reading before the second server.
    ASSERT_EQ(fits.size(), 65535u);
    EXPECT_EQ(parse(fits + "\nnameserver 192.0.2.4\n"), (List{"192.0.2.3:53", "192.0.2.4:53"}));
}

TEST(SystemServers, MissingFileNamesNoServers) {
    vesk::testing::TempDir dir;
    EXPECT_TRUE(systemServers(dir.file("missing.conf")).empty());
    vesk::testing::writeFile(dir.file("resolv.conf"), "nameserver 192.0.2.7\n");
    EXPECT_EQ(systemServers(dir.file("resolv.conf")), List{"192.0.2.7:53"});
}

// A value of separators differs from a blank one: " , " is set but has only empty entries, so the
// built-in pair stays out, while "  " trims to nothing and brings the pair in.
TEST(Servers, ChoosesAndOrdersTheList) {
    const std::optional<std::string> unset;
    struct Case {
        const char *what;
        std::optional<std::string> mailDns;
        List system;
        List expected;
    } cases[] = {
        {"system in capitals with blanks", " SYSTEM\t", {"192.0.2.1:53"}, {}},
        {"list, then resolv.conf without its duplicate, no built-in pair",
         " 192.0.2.1 , 2001:db8::1 ,, 192.0.2.1:5353 ",
         {"192.0.2.1:53"},
         {"192.0.2.1:53", "[2001:db8::1]:53", "192.0.2.1:5353"}},
        {"unset with 8.8.8.8 in resolv.conf", unset, {"8.8.8.8:53"}, {"8.8.8.8:53", "1.1.1.1:53"}},
        {"unset without resolv.conf", unset, {}, {"8.8.8.8:53", "1.1.1.1:53"}},
        {"empty value counts as unset", "  ", {"192.0.2.9:53"}, {"192.0.2.9:53", "8.8.8.8:53", "1.1.1.1:53"}},
        {"only empty entries: resolv.conf alone", ",", {"192.0.2.9:53"}, {"192.0.2.9:53"}},
        {"only empty entries and no resolv.conf: system resolver", " , ", {}, {}},
        {"host names are left out", "dns.example,192.0.2.5,[dns.example]:53", {}, {"192.0.2.5:53"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(servers(c.mailDns, c.system), c.expected) << c.what;
    }
}

TEST(Servers, SystemValueSkipsResolvConf) {
    vesk::testing::TempDir dir;
    vesk::testing::writeFile(dir.file("resolv.conf"), "nameserver 192.0.2.7\n");
    // The file does name a server, so the empty result can only come from the value, whose case is
    // ignored.
    setenv("MAIL_DNS", "System", 1);
    EXPECT_TRUE(servers(dir.file("resolv.conf")).empty());
    setenv("MAIL_DNS", "192.0.2.8", 1);
    EXPECT_EQ(servers(dir.file("resolv.conf")), (List{"192.0.2.8:53", "192.0.2.7:53"}));
    unsetenv("MAIL_DNS");
    EXPECT_EQ(servers(dir.file("missing.conf")), (List{"8.8.8.8:53", "1.1.1.1:53"}));
    setenv("MAIL_DNS", "system", 1);
}

}  // namespace
}  // namespace vesk::dnsfix
