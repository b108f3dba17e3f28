// The sign-in record of an account and the frame of the single-message commands.
#include "veskmail/cmd/vesk-mail/imap_account.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"

namespace vesk::mail {
namespace {

using vesk::testing::writeFile;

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
        const auto login = imapAccount(store, c.account);
        ASSERT_TRUE(login) << c.account.id;
        EXPECT_EQ(login->addr, c.addr);
        EXPECT_EQ(login->password, c.password);
        EXPECT_EQ(login->user, "ann");
        EXPECT_EQ(login->name, "Ann");
        EXPECT_EQ(login->clientId, "");
        EXPECT_EQ(login->token, "");
    }
}

TEST(ImapAccountTest, AMicrosoftAccountWithoutATokenIsToBeAddedAgain) {
    vesk::testing::TempDir dir;
    const store::Store store(dir.path());
    writeFile(store.path("secrets.json"), R"({"mmmmmmmmmm": "not used"})");
    const auto login = imapAccount(store, account("mmmmmmmmmm", "microsoft", "outlook.office365.com", 993));
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().kind(), base::ErrorKind::User);
    EXPECT_EQ(login.error().message(),
              "Microsoft sign-in has lapsed (no sign-in token is stored on this tablet). "
              "Remove the account and add it again.");
}

TEST(WithBoxTest, ADemonstrationAccountDoesNothingAndAnUnknownOneFails) {
    vesk::testing::TempDir dir;
    const store::Store store(dir.path());
    writeFile(store.path("accounts.json"),
              R"([{"id": "dddddddddd", "name": "Demo", "email": "demo@example.org", "demo": true,
                   "imapHost": "127.0.0.1", "imapPort": 9}])");
    CapturingSink sink;
    Req req(base::Context(), 1, nullptr, true, sink, store);
    bool ran = false;
    withBox(req, "dddddddddd", "INBOX", [&](imap::Conn &, const store::Account &) -> base::Result<void> {
        ran = true;
        return {};
    });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(sink.lines().empty());

    EXPECT_THROW(withBox(req, "nobody", "INBOX",
                         [&](imap::Conn &, const store::Account &) -> base::Result<void> { return {}; }),
                 ReqFailed);
    ASSERT_EQ(sink.lines().size(), 1u);
    EXPECT_EQ(sink.lines()[0], R"({"data":{"error":"no account \"nobody\"","ok":false},"id":1})");
}

}  // namespace
}  // namespace vesk::mail
