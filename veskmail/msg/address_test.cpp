/*
 * Pins down what sender() and addresses() give for well-formed, odd and broken address fields.
 * Each test runs a table of raw values through one function and compares the result with the text
 * expected, so the parser is exercised only through these two callers. A row that does not parse
 * expects the decoded field text instead of an error.
 */
#include "veskmail/msg/address.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

TEST(Sender, NameAndAddressOrTheDecodedText) {
    const struct {
        std::string value, name, address;
    } cases[] = {
        {"Ann Example <ann@example.org>", "Ann Example", "ann@example.org"},
        {"\"Example, Ann\" <ann@example.org>", "Example, Ann", "ann@example.org"},
        {"ann@example.org", "ann@example.org", "ann@example.org"},
        {"<ann@example.org>", "ann@example.org", "ann@example.org"},
        {"ann@example.org (Ann Example)", "Ann Example", "ann@example.org"},
        {"=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.de>", "J\xc3\xb6rg M\xc3\xbcller", "jm@example.de"},
        {"=?utf-8?q?J=C3=B6rg?= =?utf-8?q?_M=C3=BCller?= <jm@example.de>", "J\xc3\xb6rg M\xc3\xbcller", "jm@example.de"},
        {"\"=?utf-8?q?J=C3=B6rg?=\" <jm@example.de>", "J\xc3\xb6rg", "jm@example.de"},
        {"Dr. J. Smith <js@example.com>", "Dr. J. Smith", "js@example.com"},
        {"\"quoted local\"@example.com", "quoted local@example.com", "quoted local@example.com"},
        {"Ann (work) <ann@example.org>", "Ann", "ann@example.org"},
        {"M\xc3\xbcller <m@b\xc3\xbcro.de>", "M\xc3\xbcller", "m@b\xc3\xbcro.de"},
        {"Caf\xe9 <c@example.org>", "Caf\xc3\xa9", "c@example.org"},  // Windows-1252 first
        {"Root <root@[192.0.2.1]>", "Root", "root@[192.0.2.1]"},
        // Not an address: the decoded text, no address.
        {"Example, Ann <ann@example.org>", "Example, Ann <ann@example.org>", ""},
        {"=?utf-8?q?Support_Team?=", "Support Team", ""},
        {"undisclosed-recipients:;", "undisclosed-recipients:;", ""},
        {"a@example.org, b@example.org", "a@example.org, b@example.org", ""},
        {"Ann <ann@example.org", "Ann <ann@example.org", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        Address a = sender(c.value);
        EXPECT_EQ(a.name, c.name) << c.value;
        // The raw value is printed on failure, as the rows have no names of their own.
        EXPECT_EQ(a.address, c.address) << c.value;
    }
}

// Here an empty group gives an empty string, not its text, because as a list it parses. One broken
// entry turns the whole field into text, even if a good address follows it.
TEST(Addresses, BareAddressesJoinedOrTheDecodedText) {
    const struct {
        std::string value, want;
    } cases[] = {
        {"Ann <ann@example.org>, \"B, Bob\" <bob@example.org>", "ann@example.org, bob@example.org"},
        {"a@example.org,, b@example.org,", "a@example.org, b@example.org"},
        {"Team: a@example.org, B <b@example.org>;, c@example.org", "a@example.org, b@example.org, c@example.org"},
        {"undisclosed-recipients:;", ""},
        {"(comment) a@example.org (A)", "a@example.org"},
        {"Broken, List <a@example.org>", "Broken, List <a@example.org>"},
        {"=?utf-8?q?caf=C3=A9?= <c@example.org> junk", "caf\xc3\xa9 <c@example.org> junk"},
        {"a@example.org (never closed", "a@example.org (never closed"},
    };
    for (const auto &c : cases) {
        HeaderMap h;
        // Stored as "to" and read as "To", so the rows also depend on lookup ignoring case.
        h.add("to", c.value);
        EXPECT_EQ(addresses(h, "To"), c.want) << c.value;
    }
    // A missing field gives an empty string, the same as an empty group.
    EXPECT_EQ(addresses(HeaderMap(), "Cc"), "");
}

}  // namespace
}  // namespace vesk::msg::internal
