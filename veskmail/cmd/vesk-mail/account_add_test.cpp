// detect and add against a real IMAP server (dovecot) and SMTP sink (aiosmtpd).
#include "veskmail/cmd/vesk-mail/account_add.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/mailout/testing/smtp_sink.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mail {
namespace {

using base::Json;
using imap::testing::Dovecot;
using mailout::testing::SmtpSink;

// The two servers live for the whole suite, while the directory and store are made anew for each
// test. So each test starts with no accounts, but the sink still remembers sign-ins from earlier
// tests.
class AddAccount : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        dovecot_ = new Dovecot();
        sink_ = new SmtpSink();
    }
    static void TearDownTestSuite() {
        delete sink_;
        delete dovecot_;
    }

    AddAccount() : store(dir.file("mail")) {}

    // Leaves the user empty, so addPassword has to fill in the address. As settings are always
    // given, the add tests never go through detection.
    config::Settings settings(int smtpPort, bool startTls) const {
        config::Settings s;
        s.provider = "Test Mail";
        s.kind = "password";
        s.imapHost = "127.0.0.1";
        s.imapPort = dovecot_->port();
        s.smtpHost = "127.0.0.1";
        s.smtpPort = smtpPort;
        s.smtpStartTLS = startTls;
        return s;
    }
    config::Settings good() const { return settings(sink_->startTlsPort(), true); }

    Json request(const std::string &email, const std::string &password, const std::string &name,
                 const config::Settings &s) const {
        Json r = Json::object({{"email", email}, {"password", password}, {"name", name}});
        config::appendSettings(r["settings"], s);
        return r;
    }

    // Runs one command as a served request: its reply objects.
    std::vector<Json> call(void (*command)(Req &, const Args &), std::vector<std::string> words,
                           const std::string &input = "") {
        CapturingSink out;
        Req req(base::Context(), 1, [&] { return input; }, true, out, store);
        // A failing command leaves by throwing ReqFailed after its reply. The reply is already in
        // the sink, so the exception is dropped here and the test judges the reply alone.
        try {
            command(req, Args{std::move(words), 0});
        } catch (const ReqFailed &) {
        }
        std::vector<Json> replies;
        // Each written line wraps the command's own object in "data"; only that part is returned.
        for (const auto &line : out.lines())
            replies.push_back((*base::parseJson(line))["data"]);
        return replies;
    }
    Json add(const Json &input) {
        auto replies = call(cmdAdd, {"add"}, input.dump());
        // EXPECT, not ASSERT: a fatal assertion can't be used in a function that returns a value.
        // The line below therefore has to cope with an empty list itself.
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Json() : replies[0];
    }

    static Dovecot *dovecot_;
    static SmtpSink *sink_;
    // Must stay declared before the store: members are built in this order, and the store's path
    // comes from this directory.
    vesk::testing::TempDir dir;
    store::Store store;
};
Dovecot *AddAccount::dovecot_ = nullptr;
SmtpSink *AddAccount::sink_ = nullptr;

// Adds the same address twice, once over STARTTLS and once over implicit TLS, so one stored
// account is expected at the end. The spaces around the address must be trimmed, and the empty
// name must fall back to the provider's, "Test Mail".
TEST_F(AddAccount, StoresTheAccountOnceBothServersAccept) {
    for (const bool startTls : {true, false}) {
        const auto s = settings(startTls ? sink_->startTlsPort() : sink_->implicitTlsPort(), startTls);
        const Json reply = add(request(" ann@example.test ", Dovecot::kPassword, "", s));
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["warning"], "");
        EXPECT_EQ(reply["account"]["email"], "ann@example.test");
        EXPECT_EQ(reply["account"]["name"], "Test Mail");
        EXPECT_EQ(reply["account"]["user"], "ann@example.test");
    }
    const auto accounts = store.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(store.secrets().at(accounts[0].id), Dovecot::kPassword);
}

// Both the local part and the domain change case. The id must survive while the new name replaces
// "Home", which shows that the record is overwritten and not merely kept.
TEST_F(AddAccount, SameAddressInOtherCaseKeepsItsId) {
    const Json first = add(request("ann@example.test", Dovecot::kPassword, "Home", good()));
    ASSERT_EQ(first["ok"], true) << first.dump();
    const Json again = add(request("ANN@Example.test", Dovecot::kPassword, "Again", good()));
    ASSERT_EQ(again["ok"], true) << again.dump();
    EXPECT_EQ(again["account"]["id"], first["account"]["id"]);
    ASSERT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(store.accounts()[0].name, "Again");
}

// A refused IMAP sign-in must end the add before anything is written. The same wrong password is
// tried with and without the app password flag, as only the flag adds the help text.
TEST_F(AddAccount, WrongPasswordStoresNothing) {
    auto appPassword = good();
    appPassword.appPassword = true;
    appPassword.help = "Make one in the settings.";
    struct Case {
        config::Settings settings;
        std::string tail;
    } cases[] = {{good(), ""}, {appPassword, " — Make one in the settings."}};
    for (const auto &c : cases) {
        const Json reply = add(request("ann@example.test", "wrong", "", c.settings));
        ASSERT_EQ(reply["ok"], false) << reply.dump();
        const std::string error = reply["error"];
        // rfind with position 0 can match only at the start, so this means "begins with". The end
        // is checked separately below, where an empty tail always matches.
        EXPECT_EQ(error.rfind("The address or password wasn't accepted.", 0), 0u) << error;
        EXPECT_EQ(error.size() >= c.tail.size() && error.substr(error.size() - c.tail.size()) == c.tail, true) << error;
        // The settings come back with the failure too, so the user's entries aren't lost.
        EXPECT_EQ(reply["settings"]["imapPort"], dovecot_->port());
    }
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(store.secrets().empty());
}

// The spaces lie before, inside and after the word, so trimming the ends alone would not be
// enough. The ok reply shows that the server took the cleaned password, and the store must hold
// that same form.
TEST_F(AddAccount, AppPasswordLosesItsSpaces) {
    auto s = good();
    s.appPassword = true;
    const Json reply = add(request("ann@example.test", " sec ret ", "", s));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(store.secrets().at(reply["account"]["id"]), "secret");
}

// With no host, trySending returns its sentence without contacting a server. The second case asks
// for STARTTLS on the sink's plain port and fails there. Only the beginning of that warning is
// compared, since the rest depends on the error met.
TEST_F(AddAccount, SendingTroubleIsAWarningOnly) {
    auto unknown = good();
    unknown.smtpHost = "";
    unknown.smtpPort = 0;
    struct Case {
        config::Settings settings;
        std::string warning;
    } cases[] = {
        {unknown, "Reading works; this provider's sending server isn't known, so replies can't be sent yet."},
        {settings(sink_->plainPort(), true), "Reading works, but sending may not: "},
    };
    for (const auto &c : cases) {
        const Json reply = add(request("ann@example.test", Dovecot::kPassword, "", c.settings));
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        const std::string warning = reply["warning"];
        EXPECT_EQ(warning.rfind(c.warning, 0), 0u) << warning;
    }
    // Both cases use one address, so the second add updates the account of the first.
    EXPECT_EQ(store.accounts().size(), 1u);
}

// The cases follow the order of the checks in addPassword: address, name, unsupported provider,
// Microsoft. The two addresses with line breaks already fail on their second '@'; the one in angle
// brackets has a single '@' and fails at its space.
TEST_F(AddAccount, RefusedBeforeAnyServerIsAsked) {
    auto unsupported = good();
    unsupported.unsupported = "This provider can't be used.";
    auto microsoft = good();
    microsoft.kind = "microsoft";
    struct Case {
        const char *email;
        const char *name;
        config::Settings settings;
        const char *error;
    } cases[] = {
        {"ann@example.test\r\nRCPT TO:<x@y>", "", good(),
         "\"ann@example.test\\r\\nRCPT TO:<x@y>\" is not an email address"},
        {"ann@example.test\nBcc: eve@x", "", good(), "\"ann@example.test\\nBcc: eve@x\" is not an email address"},
        {"ann <ann@example.test>", "", good(), "\"ann <ann@example.test>\" is not an email address"},
        {"ann@example.test", "Ann\r\nX-Evil: 1", good(), "The account's name can't contain a line break."},
        {"ann@example.test", "", unsupported, "This provider can't be used."},
        {"ann@example.test", "", microsoft, "This is a Microsoft account: use Microsoft sign-in"},
    };
    // Taken before the loop because the sink is shared by the suite; what counts is that the
    // number doesn't grow.
    const auto signIns = sink_->signIns().size();
    for (const auto &c : cases) {
        // The password is the right one, so a case that slipped past the checks would sign in and
        // leave an account behind, which the checks after the loop would catch.
        const Json reply = add(request(c.email, Dovecot::kPassword, c.name, c.settings));
        EXPECT_EQ(reply["ok"], false) << c.email;
        EXPECT_EQ(reply["error"], c.error);
        EXPECT_TRUE(reply.contains("settings"));
    }
    EXPECT_EQ(sink_->signIns().size(), signIns);
    EXPECT_TRUE(store.accounts().empty());
}

// The inputs are no JSON at all, JSON that isn't an object, an email of the wrong type, and
// settings that aren't an object. Each must give exactly one reply, and only its prefix is
// compared, as the rest comes from the decoder.
TEST_F(AddAccount, UndecodableInput) {
    for (const char *input : {"", "[1]", R"({"email": 5})", R"({"email": "a@b", "settings": "x"})"}) {
        const auto replies = call(cmdAdd, {"add"}, input);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["ok"], false);
        EXPECT_EQ(std::string(replies[0]["error"]).rfind("bad request: ", 0), 0u) << replies[0].dump();
    }
}

TEST_F(AddAccount, DetectAnswersFromTheTableWithoutNetwork) {
    auto replies = call(cmdDetect, {"detect", " ann@gmail.com "});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], true);
    const Json &s = replies[0]["settings"];
    EXPECT_EQ(s["provider"], "Gmail");
    EXPECT_EQ(s["imapHost"], "imap.gmail.com");
    EXPECT_EQ(s["source"], "known provider");
    // Counts all members of the settings, so adding or dropping one in appendSettings means
    // changing this number.
    EXPECT_EQ(s.size(), 13u);

    // Takes the failing way through cmdDetect, where fail() itself writes the single reply.
    replies = call(cmdDetect, {"detect", "not-an-address"});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], false);
    EXPECT_EQ(replies[0]["error"], "\"not-an-address\" is not an email address");
}

}  // namespace
}  // namespace vesk::mail
