// The sign-in record of an account and the frame of the single-message commands.
#include "veskmail/cmd/vesk-mail/imap_account.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/certs/certs.h"
#include "veskmail/msauth/msauth.h"
#include "veskmail/msauth/testkit/identity_fake.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"

namespace vesk::mail {
namespace {

using vesk::testing::writeFile;

// Leaves email empty, which is enough for password accounts; the Microsoft path needs it for the
// token lookup, so ann() sets it.
store::Account account(std::string id, std::string kind, std::string host, int port, std::string user = "ann") {
    store::Account a;
    a.id = std::move(id);
    a.name = "Ann";
    a.settings.kind = std::move(kind);
    a.settings.imapHost = std::move(host);
    a.settings.imapPort = port;
    a.settings.user = std::move(user);
    return a;
}

// The stored password keeps its quote and line break unchanged. An account with no entry and one
// with an empty entry both give an empty password without an error. The literal ::1 gets brackets,
// giving [::1]:20993, and an empty kind takes the password path because only "microsoft" leaves
// it.
TEST(ImapAccountTest, TheSignInRecordOfAnAccount) {
    vesk::testing::TempDir dir;
    const store::Store store(dir.path());
    writeFile(store.path("secrets.json"), R"({"aaaaaaaaaa": "pa\"ss\r\nword", "cccccccccc": ""})");
    struct Case {
        store::Account account;
        std::string addr, password;
    } cases[] = {
        {account("aaaaaaaaaa", "password", "imap.example.org", 993), "imap.example.org:993", "pa\"ss\r\nword"},
        {account("bbbbbbbbbb", "password", "::1", 20993), "[::1]:20993", ""},
        {account("cccccccccc", "", "127.0.0.1", 143), "127.0.0.1:143", ""},
    };
    for (const auto &c : cases) {
        const auto login = imapAccount(base::Context(), store, c.account);
        ASSERT_TRUE(login) << c.account.id;
        EXPECT_EQ(login->addr, c.addr);
        EXPECT_EQ(login->password, c.password);
        EXPECT_EQ(login->user, "ann");
        EXPECT_EQ(login->name, "Ann");
        EXPECT_EQ(login->clientId, "");
        EXPECT_EQ(login->token, "");
    }
}

class MicrosoftAccountTest : public ::testing::Test {
protected:
    // The test root is made trusted before the pool is fetched and set as the default for HTTP, as
    // the fake identity server is reached through that default.
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        http::setDefaultRoots(certs::Pool());
    }

    store::Account ann() {
        auto a = account("mmmmmmmmmm", "microsoft", "outlook.office365.com", 993, "Ann@Outlook.com");
        a.email = "Ann@Outlook.com";
        return a;
    }
    base::Time inSeconds(std::int64_t seconds) {
        const auto now = base::Time::now();
        return base::Time::fromUnix(now.unixSeconds() + seconds);
    }

    // Declared first because the next member needs its address. Both variables are set before a
    // test body builds a client, and they are restored after it.
    msauth::testing::IdentityFake fake;
    vesk::testing::ScopedEnv login{"VESK_MS_LOGIN_URL", fake.signInAddress()};
    vesk::testing::ScopedEnv clientId{"VESK_MS_CLIENT_ID", "client-7"};
    vesk::testing::TempDir dir;
    const store::Store store{dir.path()};
};

TEST_F(MicrosoftAccountTest, SignsInWithTheStoredTokenRenewedWhenDue) {
    // A token with 3600 seconds left is used as it is. One with 30 seconds left is still valid but
    // close enough to its end to be renewed first.
    struct Case {
        const char *name;
        store::Token stored;
        const char *token;
        int renewals;
    } cases[] = {
        {"current", {"at-1", "rt", inSeconds(3600)}, "at-1", 0},
        {"due", {"at-1", "rt", inSeconds(30)}, "at-2", 1},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(msauth::Store(store.path("tokens.json")).Put("ann@outlook.com", c.stored));
        const int before = fake.tokenRequests();
        // Queued in both rounds, though the first must not ask for it. The renewals column would
        // show an early request.
        fake.queueToken({200, msauth::testing::tokenBody("at-2", "rt-2")});
        const auto got = imapAccount(base::Context(), store, ann());
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->token, c.token) << c.name;
        EXPECT_EQ(got->clientId, "client-7") << c.name;
        EXPECT_EQ(got->password, "") << c.name;
        EXPECT_EQ(got->user, "Ann@Outlook.com") << c.name;
        EXPECT_EQ(fake.tokenRequests() - before, c.renewals) << c.name;
    }
    // One request over both rounds, sent with the client id from the environment.
    const auto received = fake.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/consumers/oauth2/v2.0/token");
    EXPECT_EQ(received[0].form.at("client_id"), "client-7");
    // The renewal also has to store the new refresh token, or the next one would go out with the
    // old "rt".
    EXPECT_EQ(msauth::Store(store.path("tokens.json")).Get("ann@outlook.com")->refresh, "rt-2");
}

TEST_F(MicrosoftAccountTest, WithoutAUsableTokenTheAccountIsToBeAddedAgain) {
    // A password is present for this account, so the failures below also show that the Microsoft
    // path doesn't fall back to it.
    writeFile(store.path("secrets.json"), R"({"mmmmmmmmmm": "not used"})");
    struct Case {
        const char *name;
        std::optional<store::Token> stored;
        const char *sentence;
    } cases[] = {
        {"none stored", std::nullopt,
         "Microsoft sign-in has lapsed (not signed in). Remove the account and add it again."},
        {"renewal refused", store::Token{"at-1", "rt", inSeconds(-5)},
         "Microsoft sign-in has lapsed (not signed in). Remove the account and add it again."},
        {"renewal failed", store::Token{"at-1", "rt", inSeconds(-5)},
         "Microsoft sign-in has lapsed (temporarily_unavailable: AADSTS50196: loop). "
         "Remove the account and add it again."},
    };
    // Replies are taken in order. The first case has no token and sends no request, so
    // invalid_grant goes to the second case and temporarily_unavailable to the third. Only the
    // first line of the server's description, before \r\n, appears in the sentence.
    fake.queueToken({400, msauth::testing::errorBody("invalid_grant", "AADSTS70043: expired")});
    fake.queueToken({400, msauth::testing::errorBody("temporarily_unavailable", "AADSTS50196: loop\r\nmore")});
    for (const auto &c : cases) {
        // Stored anew for each case, so the third starts with a token whatever the refusal did to
        // the second one's.
        if (c.stored)
            ASSERT_TRUE(msauth::Store(store.path("tokens.json")).Put("ann@outlook.com", *c.stored));
        const auto got = imapAccount(base::Context(), store, ann());
        ASSERT_FALSE(got) << c.name;
        // The User kind matters: friendly passes such a sentence on unchanged, where another kind
        // would go through its text rules.
        EXPECT_EQ(got.error().kind(), base::ErrorKind::User) << c.name;
        EXPECT_EQ(got.error().message(), c.sentence) << c.name;
    }
}

TEST(WithBoxTest, ADemonstrationAccountDoesNothingAndAnUnknownOneFails) {
    vesk::testing::TempDir dir;
    const store::Store store(dir.path());
    writeFile(store.path("accounts.json"),
              R"([{"id": "dddddddddd", "name": "Demo", "email": "demo@example.org", "demo": true,
                   "imapHost": "127.0.0.1", "imapPort": 9}])");
    CapturingSink sink;
    Req req(base::Context(), 1, nullptr, true, sink, store);
    // Shows whether the operation was called. The demonstration account must return before a
    // connection is tried, so nothing has to listen on its port.
    bool ran = false;
    withBox(req, "dddddddddd", "INBOX", [&](imap::Conn &, const store::Account &) -> base::Result<void> {
        ran = true;
        return {};
    });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(sink.lines().empty());

    // The account lookup fails before any deadline or connection, and the exception comes after
    // the reply has been written.
    EXPECT_THROW(withBox(req, "nobody", "INBOX",
                         [&](imap::Conn &, const store::Account &) -> base::Result<void> { return {}; }),
                 ReqFailed);
    // Still one line in total, so the demonstration run added nothing and the failure was reported
    // once.
    ASSERT_EQ(sink.lines().size(), 1u);
    EXPECT_EQ(sink.lines()[0], R"({"data":{"error":"no account \"nobody\"","ok":false},"id":1})");
}

}  // namespace
}  // namespace vesk::mail
