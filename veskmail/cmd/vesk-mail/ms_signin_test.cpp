// Microsoft sign-in end to end: the identity fake hands out the code and
// the tokens, and a dovecot that checks access tokens with the fake stands
// in for Microsoft 365's IMAP server at its own name and port.
#include "veskmail/cmd/vesk-mail/ms_signin.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/command_call.h"
#include "veskmail/cmd/vesk-mail/imap_account.h"
#include "veskmail/config/detect.h"
#include "veskmail/dnsfix/dead_table.h"
#include "veskmail/dnsfix/fake_name_server.h"
#include "veskmail/dnsfix/stub_resolver.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/msauth/testkit/identity_fake.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mail {
namespace {

// Dovecot listens on the IMAP port of Microsoft 365, on a network of the test's own.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using base::Json;
using msauth::testing::errorBody;
using msauth::testing::IdentityFake;
using msauth::testing::tokenBody;
using vesk::testing::readFile;
using vesk::testing::ScopedEnv;

// The fake, the dovecot and the name server are static and live for the whole suite, while each
// test gets a temporary directory and an account store of its own. Nothing resets the fake between
// tests, so a test has to undo or allow for what it scripts there.
class MicrosoftSignIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        http::setDefaultRoots(certs::Pool());
        fake = new IdentityFake;
        // Dovecot is given the fake's introspection address at construction, so the fake must
        // exist first. 993 is the standard port for IMAP over TLS, which the sign-in connects to.
        dovecot = new imap::testing::Dovecot({.introspectionUrl = fake->introspectionUrl(), .port = 993});
        names = new dnsfix::testing::FakeNameServer(dnsfix::testing::FakeNameServer::Mode::Answer);
        // The account keeps Microsoft 365's real host name. Only the lookup is bent, to the
        // loopback address where dovecot listens.
        names->addA(config::kMicrosoft365Imap, "127.0.0.1");
        dnsfix::setResolver(dnsfix::makeStubResolver({names->address()}, deadTable));
    }
    static void TearDownTestSuite() {
        // The resolver is dropped before the name server it asks is deleted, and dovecot goes
        // before the fake that checks its tokens.
        dnsfix::setResolver(nullptr);
        delete names;
        delete dovecot;
        delete fake;
    }

    // Runs the ms-signin command against this test's store and returns its replies in order.
    // Without failed the helper itself expects success and prints the replies if not; with failed
    // the caller judges the outcome.
    std::vector<Json> signIn(const std::string &address, bool *failed = nullptr) {
        bool didFail = false;
        auto replies = callCommand(store, cmdMSSignin, Args{{"ms-signin", address}, 0}, nullptr, &didFail);
        if (failed)
            *failed = didFail;
        else
            EXPECT_FALSE(didFail) << Json(replies).dump();
        return replies;
    }

    static IdentityFake *fake;
    static imap::testing::Dovecot *dovecot;
    static dnsfix::testing::FakeNameServer *names;
    static dnsfix::DeadTable deadTable;

    // Initialised anew for each test's fixture object, which is built after SetUpTestSuite has
    // run, so fake is no longer null here.
    ScopedEnv login{"VESK_MS_LOGIN_URL", fake->signInAddress()};
    ScopedEnv clientId{"VESK_MS_CLIENT_ID", "client-7"};
    vesk::testing::TempDir dir;
    // Members are initialised in the order they are declared, so dir must stay above the store
    // that takes its path.
    const store::Store store{dir.file("mail")};
};

IdentityFake *MicrosoftSignIn::fake = nullptr;
imap::testing::Dovecot *MicrosoftSignIn::dovecot = nullptr;
dnsfix::testing::FakeNameServer *MicrosoftSignIn::names = nullptr;
dnsfix::DeadTable MicrosoftSignIn::deadTable;

TEST_F(MicrosoftSignIn, ShowsTheCodeStoresTheTokensAndReadsMailWithThem) {
    // Only a token accepted here gets past dovecot's check; at-unknown below is the counterpart.
    fake->accept("at-1", "ann@outlook.com");
    // The first poll is told to wait, which must lead to a second poll and not to a failure. That
    // makes the two token requests counted below.
    fake->queueToken({400, errorBody("authorization_pending", "AADSTS70016: pending")});
    fake->queueToken({200, tokenBody("at-1", "rt-1")});
    // The fake is shared by the suite, so the requests of this sign-in are counted as a
    // difference.
    const int before = fake->tokenRequests();

    // Blanks around the address are dropped and its capitals kept in the account, while the token
    // file files it under the address in lower case.
    auto replies = signIn(" Ann@Outlook.com ");
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_TRUE(replies[1].contains("account"));
    EXPECT_EQ(replies[0]["step"], "code");
    EXPECT_EQ(replies[0]["code"], "ABCD-EFGH");
    EXPECT_EQ(replies[0]["url"], "https://microsoft.example/devicelogin");
    EXPECT_TRUE(base::Time::parse(replies[0]["expires"].get<std::string>()));
    EXPECT_EQ(replies[1]["step"], "done");
    const Json &account = replies[1]["account"];
    EXPECT_EQ(account["email"], "Ann@Outlook.com");
    EXPECT_EQ(account["kind"], "microsoft");
    EXPECT_EQ(account["user"], "Ann@Outlook.com");
    EXPECT_EQ(account["imapHost"], config::kMicrosoft365Imap);
    // The access token must not leak into what the command prints.
    EXPECT_EQ(replies[1].dump().find("at-1"), std::string::npos);
    EXPECT_EQ(fake->tokenRequests() - before, 2);

    const std::string tokens = readFile(store.path("tokens.json"));
    // Found at position 0, the text pins the lower-case key and the order of the members. It stops
    // before the expiry's value, which differs from run to run.
    EXPECT_EQ(tokens.find(R"({"ann@outlook.com":{"Access":"at-1","Refresh":"rt-1","Expiry":")"), 0u) << tokens;
    struct stat st{};
    ASSERT_EQ(stat(store.path("tokens.json").c_str(), &st), 0);
    // Owner may read and write, nobody else, since the file holds tokens.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Reading signs in with the stored token.
    const auto stored = store.accounts();
    ASSERT_EQ(stored.size(), 1u);
    auto signInRecord = imapAccount(base::Context(), store, stored[0]);
    ASSERT_TRUE(signInRecord) << signInRecord.error().message();
    EXPECT_EQ(signInRecord->token, "at-1");
    auto checked = imap::Check(base::Context(), *signInRecord, certs::Pool());
    EXPECT_TRUE(checked) << checked.error().message();
    // The same record with a token the fake doesn't know has to fail, which shows that the success
    // above came from the token.
    signInRecord->token = "at-unknown";
    EXPECT_FALSE(imap::Check(base::Context(), *signInRecord, certs::Pool()));

    // Signing in again keeps the account's id.
    fake->accept("at-3", "ann@outlook.com");
    fake->queueToken({200, tokenBody("at-3", "rt-3")});
    // Other capitals still mean the same account: the id stays, the store holds one account and
    // the new token replaces at-1.
    auto again = signIn("ann@OUTLOOK.com");
    ASSERT_EQ(again.size(), 2u);
    ASSERT_TRUE(again[1].contains("account"));
    EXPECT_EQ(again[1]["account"]["id"], stored[0].id);
    EXPECT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(msauth::Store(store.path("tokens.json")).Get("ann@outlook.com")->access, "at-3");
}

// Runs the command once per row against scripted answers, then checks the last reply's sentence,
// whether a code was shown first, and what was left in the store.
TEST_F(MicrosoftSignIn, EveryFailureEndsWithItsSentence) {
    struct Case {
        const char *name;
        std::vector<msauth::testing::Scripted> tokenReplies;
        // Empty where the fake's standing device answer will do.
        std::optional<msauth::testing::Scripted> deviceReply;
        std::optional<std::string> clientId;
        // Null where only a part of the sentence is checked.
        const char *error;
        bool codeShown;
        bool tokenStored;
    } cases[] = {
        {"declined", {{400, errorBody("authorization_declined")}}, std::nullopt, "client-7",
         "the sign-in was declined", true, false},
        {"expired", {{400, errorBody("authorization_pending")}, {400, errorBody("code_expired")}}, std::nullopt, "client-7",
         "the code expired before it was entered", true, false},
        {"public flows off", {}, msauth::testing::Scripted{400, errorBody("invalid_client", "AADSTS7000218: The "
                                                                        "request body must contain client_secret.\r\nTrace")},
         "client-7",
         "Microsoft sign-in is turned off for Vellora (\"Allow public client flows\" is off in its app registration).",
         false, false},
        {"no client id", {}, std::nullopt, "  ",
         "Signing in to Hotmail and Outlook accounts isn't available in this version of Vellora yet.", false, false},
        {"token refused by the server", {{200, tokenBody("at-never", "rt")}}, std::nullopt, "client-7",
         nullptr, true, true},
    };
    for (const auto &c : cases) {
        // The rows share one store, so each begins without tokens; otherwise tokenStored could be
        // met by an earlier row.
        std::filesystem::remove(store.path("tokens.json"));
        for (const auto &reply : c.tokenReplies)
            fake->queueToken(reply);
        if (c.deviceReply)
            fake->setDeviceReply(*c.deviceReply);
        // Replaces the fixture's client id for this row only. The row with two blanks shows that a
        // blank id counts as none.
        ScopedEnv id("VESK_MS_CLIENT_ID", c.clientId);
        bool failed = false;
        auto replies = signIn("ann@outlook.com", &failed);
        // The fake outlives this loop, so the usual device answer is put back at once, before the
        // checks. With an interval of 1 the polls follow each other quickly.
        fake->setDeviceReply({200, R"({"device_code":"dev-1","user_code":"ABCD-EFGH","interval":1,"expires_in":900})"});
        EXPECT_TRUE(failed) << c.name;
        ASSERT_FALSE(replies.empty()) << c.name;
        // When the failure comes before the device code, the first reply is already the error.
        EXPECT_EQ(replies.front()["step"] == "code", c.codeShown) << c.name;
        EXPECT_EQ(replies.back()["ok"], false) << c.name;
        if (c.error)
            EXPECT_EQ(replies.back()["error"], c.error) << c.name;
        else
            EXPECT_NE(replies.back()["error"].get<std::string>().find("wasn't accepted"), std::string::npos)
                << c.name << ": " << replies.back()["error"];
        // Tokens are stored before the server is tried, so the row the server refuses leaves a
        // token behind but, as checked next, no account.
        EXPECT_EQ(msauth::Store(store.path("tokens.json")).Get("ann@outlook.com").has_value(), c.tokenStored)
            << c.name;
        EXPECT_TRUE(store.accounts().empty()) << c.name;
    }
}

}  // namespace
}  // namespace vesk::mail
