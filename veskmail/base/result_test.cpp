/*
 * Checks how errors are built, wrapped and searched, and how both forms of Result report success
 * or failure. The error tests build a chain from the inside out and then walk it from the top.
 */
#include "veskmail/base/result.h"

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

TEST(Error, WrapKeepsTheChainAndBuildsTheText) {
    Error dns = Error::dns("imap.example.org", "lookup imap.example.org: no such host");
    // Each wrap stores a copy of the error below it, so the chain outlives the unnamed middle
    // error.
    Error outer = dns.wrap("dial imap.example.org:993").wrap("sync");

    EXPECT_EQ(outer.message(), "sync: dial imap.example.org:993: lookup imap.example.org: no such host");
    EXPECT_EQ(outer.kind(), ErrorKind::Other);
    ASSERT_TRUE(outer.is(ErrorKind::Dns));
    EXPECT_EQ(outer.find(ErrorKind::Dns)->dnsName(), "imap.example.org");
    EXPECT_FALSE(outer.is(ErrorKind::User));
    ASSERT_NE(outer.cause(), nullptr);
    // Two steps down from "sync" lies the copy of the lookup error, so texts are compared here,
    // not addresses.
    EXPECT_EQ(outer.cause()->cause()->message(), dns.message());
}

TEST(Error, FindReturnsTheInnermostOfTheKindFirstFromTheTop) {
    Error inner = Error::user("inner sentence");
    // Both errors are of kind User; find starts at the outer one and stops there.
    Error outer = inner.wrapAs(ErrorKind::User, "outer sentence");
    EXPECT_EQ(outer.find(ErrorKind::User)->message(), "outer sentence");
}

TEST(Error, RefusedCarriesTheServerReply) {
    Error e = Error::refused("a3 NO [AUTHENTICATIONFAILED] Invalid credentials");
    EXPECT_EQ(e.message(), e.refusedReply());
    Error named = Error::refused("535 5.7.8 bad", "smtp auth: 535 5.7.8 bad");
    EXPECT_EQ(named.refusedReply(), "535 5.7.8 bad");
    EXPECT_EQ(named.message(), "smtp auth: 535 5.7.8 bad");
}

TEST(Result, HoldsAValueOrAnError) {
    // The explicit std::string matters: from a bare literal this would take two user-defined
    // conversions, which copy-initialization does not allow.
    Result<std::string> good = std::string("x");
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(*good, "x");
    EXPECT_EQ(good->size(), 1u);

    Result<std::string> bad = Error::timeout("read: i/o timeout");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(bad.value_or("fallback"), "fallback");

    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed = Error::other("boom");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "boom");
}

}  // namespace
}  // namespace vesk::base
