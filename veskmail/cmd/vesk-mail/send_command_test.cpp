// send against the aiosmtpd sink, with the Sent copy filed in a real dovecot.

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/mailout/testing/smtp_sink.h"
#include "veskmail/msauth/msauth.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mail {
namespace {

using base::Json;
using imap::testing::Dovecot;
using mailout::testing::SmtpSink;
using vesk::testing::writeFile;

constexpr const char *kAccount = "aaaaaaaaaa";
constexpr const char *kDemo = "dddddddddd";
constexpr const char *kNoSmtp = "nnnnnnnnnn";

// Joins a mail store in a temporary folder to two live servers: an SMTP sink that records what it
// receives and a Dovecot that holds the Sent folder. Tests check both ends, what was sent and what
// was filed.
class SendTest : public ::testing::Test {
protected:
    // Both servers use test certificates, so their root must be trusted before the first
    // connection of the suite.
    static void SetUpTestSuite() { net::testing::trustTestRoot(); }

    // By default the server doesn't keep sent mail, so a plain send also files a copy.
    SendTest() : store(dir.file("mail")) { writeAccounts(false); }

    // Rewrites both JSON files, so a test can call it again with the other setting before it
    // sends.
    void writeAccounts(bool savesSent) {
        Json account{{"id", kAccount},         {"name", "Ann"},
                     {"email", Dovecot::kUser}, {"kind", "password"},
                     {"imapHost", "127.0.0.1"}, {"imapPort", imapServer.port()},
                     {"smtpHost", "127.0.0.1"}, {"smtpPort", smtp.implicitTlsPort()},
                     {"savesSent", savesSent},  {"user", Dovecot::kUser}};
        // A copy of the working account with the host emptied, so the missing host is the only
        // reason for it to fail.
        Json noSmtp = account;
        noSmtp["id"] = kNoSmtp;
        noSmtp["smtpHost"] = "";
        writeFile(store.path("accounts.json"),
                  Json::array({account, noSmtp, Json{{"id", kDemo}, {"email", "demo@example.test"}, {"demo", true}}})
                      .dump(2));
        // One stored secret serves both sign-ins, so the sink's password has to be good for
        // Dovecot too.
        writeFile(store.path("secrets.json"), Json{{kAccount, SmtpSink::kPassword}}.dump(2));
    }

    // Runs cmdSend() as a served request and returns the objects it emitted. A test that expects a
    // failure passes failed; without it, a failure counts against the test and prints the first
    // line written.
    std::vector<Json> send(const Json &request, bool *failed = nullptr) {
        CapturingSink sink;
        // A JSON string is passed on as raw text. Dumping it would add quotes and turn "{not json"
        // into valid JSON, so the parse error could not be tested.
        const std::string input = request.is_string() ? request.get<std::string>() : request.dump();
        // Served must be true: failures then throw ReqFailed, which is caught below, whereas a
        // command-line request would end the whole test process.
        Req req(base::Context(), 1, [input] { return input; }, true, sink, store);
        bool didFail = false;
        try {
            cmdSend(req, Args{{"send"}, 0});
        } catch (const ReqFailed &) {
            didFail = true;
        }
        if (failed)
            *failed = didFail;
        else
            EXPECT_FALSE(didFail) << sink.lines().front();
        std::vector<Json> replies;
        // A served line looks like {"data":{...},"id":1}; only the inner reply is of interest to
        // the tests.
        for (const auto &line : sink.lines())
            replies.push_back((*base::parseJson(line))["data"]);
        return replies;
    }
    // Asks the server itself through doveadm, which prints one line for each message found, so the
    // newlines give the count.
    int count(const std::string &box) {
        const std::string out = imapServer.doveadm({"search", "-u", Dovecot::kUser, "mailbox", box, "ALL"});
        return int(std::count(out.begin(), out.end(), '\n'));
    }
    // A full request with picture and attachment. It only names the two files; a test that wants
    // them read must write them first.
    Json request() const {
        return Json{{"account", kAccount},
                    {"to", "bob@example.test"},
                    {"subject", "Lunch"},
                    {"body", "See the plan."},
                    {"png", dir.file("reply.png")},
                    {"attach", Json::array({Json{{"path", dir.file("Documents/plan.pdf")}, {"name", "plan.pdf"}}})}};
    }

    // The folder comes first because the store's path is taken from it, and the servers must be up
    // before the constructor body asks for their ports.
    vesk::testing::TempDir dir;
    Dovecot imapServer;
    SmtpSink smtp;
    store::Store store;
};

TEST_F(SendTest, ThePartsReachTheServerAndACopyIsFiledInSent) {
    writeFile(dir.file("reply.png"), "\x89PNG handwriting");
    writeFile(dir.file("Documents/plan.pdf"), "%PDF-1.4 the plan");
    const auto replies = send(request());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], true);
    // The empty note says that the copy was filed without trouble.
    EXPECT_EQ(replies[0]["note"], "");
    const auto received = smtp.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].to, std::vector<std::string>{"bob@example.test"});
    const std::string &data = received[0].data;
    // Looks for the type and name of each part rather than comparing the whole message, whose
    // other headers may vary from run to run.
    EXPECT_NE(data.find("Subject: Lunch"), std::string::npos);
    EXPECT_NE(data.find("image/png"), std::string::npos);
    EXPECT_NE(data.find("application/pdf"), std::string::npos);
    EXPECT_NE(data.find("plan.pdf"), std::string::npos);
    EXPECT_EQ(count("Sent"), 1);
    // The copy must be marked as seen, or the user's own mail would show up as unread in Sent.
    const std::string flags = imapServer.doveadm({"fetch", "-u", Dovecot::kUser, "flags", "mailbox", "Sent", "ALL"});
    EXPECT_NE(flags.find("\\Seen"), std::string::npos);
}

TEST_F(SendTest, AServerThatKeepsSentMailGetsNoCopy) {
    writeAccounts(true);
    Json plain = request();
    // Empty picture and list take both files out of the request, so this test needs none on disk.
    plain["png"] = "";
    plain["attach"] = Json::array();
    send(plain);
    EXPECT_EQ(smtp.received().size(), 1u);
    // The mail arrived once and Sent stayed empty, so the command left the filing to the server.
    EXPECT_EQ(count("Sent"), 0);
}

TEST_F(SendTest, AFailedSentCopyIsANoteOnTheSuccess) {
    // The stored list names a Sent folder the server does not have.
    writeFile(store.accountDir(kAccount) + "/boxes.json",
              R"([{"Name":"INBOX","Label":"Inbox","Kind":0,"Special":""},)"
              R"({"Name":"Gone","Label":"Gone","Kind":2,"Special":"sent"}])");
    // The stored list still leads the command to "Gone", so the append is tried and refused there.
    Json plain = request();
    plain["png"] = "";
    plain["attach"] = Json::array();
    const auto replies = send(plain);
    ASSERT_EQ(replies.size(), 1u);
    // The reply stays ok because the mail has already been delivered; the note alone tells of the
    // lost copy.
    EXPECT_EQ(replies[0]["ok"], true);
    EXPECT_EQ(replies[0]["note"], "Sent, but a copy couldn't be saved in Sent.");
    EXPECT_EQ(smtp.received().size(), 1u);
    EXPECT_EQ(count("Sent"), 0);
}

// Each case spoils one thing in the full request and expects a single error reply. The servers are
// checked once at the end, as none of the cases may leave a trace.
TEST_F(SendTest, FaultsEndTheRequestBeforeAnythingIsSent) {
    // The attachment exists, so it can't be the cause of a failure. The picture is left unwritten,
    // which is all that the "picture missing" case needs.
    writeFile(dir.file("Documents/plan.pdf"), "%PDF");
    writeFile(dir.file("outside.txt"), "private");
    struct Case {
        // name labels a failed check, change edits the request, and errorStart is how the error
        // must begin.
        const char *name;
        std::function<void(Json &)> change;
        const char *errorStart;
    };
    const Case cases[] = {
        {"not json", [](Json &j) { j = "{not json"; }, "bad request: "},
        {"to not a text", [](Json &j) { j["to"] = 5; }, "bad request: "},
        {"picture missing", [](Json &) {}, "the handwritten reply couldn't be read: "},
        {"no sending server",
         [](Json &j) {
             // The picture is cleared here and in the attachment cases, as a missing picture could
             // otherwise be the error reported.
             j["account"] = kNoSmtp;
             j["png"] = "";
         },
         "This account's sending server isn't known, so mail can't be sent from it yet."},
        {"file outside",
         [this](Json &j) {
             // This file exists and can be read, so the refusal is about where it lies and not
             // about a failed read.
             j["png"] = "";
             j["attach"] = Json::array({Json{{"path", dir.file("outside.txt")}, {"name", "outside.txt"}}});
         },
         "outside.txt can't be attached"},
        {"secrets of the store",
         [this](Json &j) {
             // A file inside the mail store is refused as well, and the error uses the given name
             // "s" instead of the path.
             j["png"] = "";
             j["attach"] = Json::array({Json{{"path", store.path("secrets.json")}, {"name", "s"}}});
         },
         "s can't be attached"},
        {"unknown account", [](Json &j) { j["account"] = "zzzzzzzzzz"; }, "no account"},
    };
    for (const Case &c : cases) {
        Json j = request();
        c.change(j);
        bool failed = false;
        const auto replies = send(j, &failed);
        EXPECT_TRUE(failed) << c.name;
        ASSERT_EQ(replies.size(), 1u) << c.name;
        // rfind() from position 0 finds the text only at the very start, so this is a prefix test
        // that leaves the rest of the sentence free.
        EXPECT_EQ(replies[0]["error"].get<std::string>().rfind(c.errorStart, 0), 0u)
            << c.name << ": " << replies[0]["error"];
    }
    EXPECT_TRUE(smtp.received().empty());
    EXPECT_EQ(count("Sent"), 0);
}

// The account has no SMTP settings and still gets a success, which shows that the demo check comes
// before the one for a sending server.
TEST_F(SendTest, ADemoAccountSendsNothing) {
    const auto replies = send(Json{{"account", kDemo}, {"to", "bob@example.test"}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["note"], "Demo account: nothing was really sent.");
    EXPECT_TRUE(smtp.received().empty());
}

TEST_F(SendTest, AMicrosoftAccountSendsWithItsStoredToken) {
    // Set for this test alone, as the Microsoft sign-in takes its client id from the environment.
    vesk::testing::ScopedEnv clientId("VESK_MS_CLIENT_ID", "client-7");
    // The server keeps sent mail, so sending is the only sign-in.
    Json account{{"id", "mmmmmmmmmm"}, {"email", SmtpSink::kUser}, {"kind", "microsoft"},
                 {"smtpHost", "127.0.0.1"}, {"smtpPort", smtp.implicitTlsPort()}, {"savesSent", true},
                 {"user", SmtpSink::kUser}};
    writeFile(store.path("accounts.json"), Json::array({account}).dump(2));
    Json plain = request();
    plain["account"] = "mmmmmmmmmm";
    plain["png"] = "";
    plain["attach"] = Json::array();

    // No token is stored yet, so the first send fails at the sign-in step and never reaches the
    // SMTP server.
    bool failed = false;
    auto replies = send(plain, &failed);
    EXPECT_TRUE(failed);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["error"], "Microsoft sign-in has lapsed (not signed in). Remove the account and add it again.");
    EXPECT_TRUE(smtp.received().empty());

    const auto now = base::Time::now();
    // The token runs out 3600 seconds from now, an hour ahead, so it is still good when the second
    // send uses it.
    ASSERT_TRUE(msauth::Store(store.path("tokens.json"))
                    .Put(SmtpSink::kUser, {SmtpSink::kToken, "rt", base::Time::fromUnix(now.unixSeconds() + 3600)}));
    // The same request now succeeds; the stored token is all that changed.
    replies = send(plain);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], true);
    EXPECT_EQ(smtp.received().size(), 1u);
    ASSERT_FALSE(smtp.signIns().empty());
    // The sink logs how each client signed in. XOAUTH2 here proves that the token was used and not
    // a password.
    EXPECT_EQ(smtp.signIns().back(), std::string("implicit XOAUTH2 ") + SmtpSink::kUser);
}

}  // namespace
}  // namespace vesk::mail
