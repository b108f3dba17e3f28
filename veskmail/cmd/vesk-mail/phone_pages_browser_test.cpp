// The three phone pages in a real browser (Debian's chromium, headless)
// against the engine's server on 127.0.0.1: the page loads, its form works,
// and the engine reports each step. Screenshots stay in the scratch folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "testing/refusing_port.h"
#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/command_call.h"
#include "veskmail/cmd/vesk-mail/phone_contacts.h"
#include "veskmail/cmd/vesk-mail/phone_files.h"
#include "veskmail/cmd/vesk-mail/phone_setup.h"
#include "veskmail/cmd/vesk-mail/phone_test_session.h"
#include "veskmail/certs/certs.h"
#include "veskmail/http/http.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/msauth/testkit/identity_fake.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mail {
namespace {

using base::Json;
using imap::testing::Dovecot;
using Unordered = nlohmann::json;

// The result of mkdir is ignored, so a folder that already exists is fine. It makes one level
// only, so the parent must be there.
std::string scratch() {
    const char *folder = std::getenv("VESK_TEST_SCRATCH");
    std::string path = folder ? folder : "/tmp";
    ::mkdir(path.c_str(), 0755);
    return path;
}

// Runs one page's browser script; what it printed, or null after a failure.
Unordered runBrowser(const std::string &script, std::vector<std::string> args) {
    std::vector<std::string> argv = {"node", testing::sourcePath("veskmail/cmd/vesk-mail/" + script)};
    argv.insert(argv.end(), args.begin(), args.end());
    // The limit is long because one script drives a whole browser session, waits included.
    const auto result = testing::runProcess(argv, {.timeout = std::chrono::seconds(240)});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // Picks the last line that starts with a brace, so log lines before it do no harm. For the
    // output log, newline, {"a":1} the newline is at 3 and the text is taken from 4. Without such
    // a newline rfind gives npos, and npos + 1 wraps to 0, the whole output.
    const auto line = result.out.substr(result.out.rfind('{') == std::string::npos ? 0 : result.out.rfind("\n{") + 1);
    // With exceptions off, text that isn't JSON gives a discarded value instead of a throw from
    // the parser.
    return result.exitCode == 0 ? Unordered::parse(line, nullptr, false) : Unordered();
}

// The engine's lines of the session, kept beside the screenshots.
void keepSteps(const PhoneTestSession &session, const std::string &name) {
    // Opened afresh on each run, with one JSON object per line in the order the replies came.
    std::ofstream out(scratch() + "/" + name + "-steps.jsonl");
    for (const auto &reply : session.replies())
        out << reply.dump() << "\n";
}

class PhonePagesInBrowser : public ::testing::Test {
protected:
    PhonePagesInBrowser() : store(dir.file("mail")) {}
    testing::TempDir dir;
    store::Store store;
};

// Covers both directions: the two cards given as input are offered for download, and a file with
// three contacts is sent back.
TEST_F(PhonePagesInBrowser, ContactsPage) {
    PhoneTestSession session(store, [](Req &req) { runContactsPhone(req, {}); },
                             "BEGIN:VCARD\nFN:Ann\nEND:VCARD\nBEGIN:VCARD\nFN:Bo\nEND:VCARD\n");
    const auto seen = runBrowser("phone_contacts_browser.mjs", {session.url(), scratch()});
    EXPECT_EQ(seen.value("title", ""), "Vellora · Contacts");
    EXPECT_EQ(seen.value("count", ""), "2 people on the tablet.");
    EXPECT_EQ(seen.value("sent", ""), "✓ 3 contacts sent. They are on the tablet now.");
    EXPECT_EQ(seen.value("button", ""), "Send another file");
    EXPECT_EQ(seen.value("refused", ""), "That isn't a contacts file (.vcf). Export your contacts to a file first.");
    EXPECT_EQ(seen.value("downloadName", ""), contactsFileName());

    const auto vcf = session.waitForStep("vcf");
    EXPECT_EQ(vcf["count"], 3);
    // The engine passes on the cards without their photos and with plain line feeds.
    EXPECT_EQ(vcf["vcf"].get<std::string>().find("PHOTO"), std::string::npos);
    EXPECT_EQ(vcf["vcf"].get<std::string>().find('\r'), std::string::npos);
    // The browser can be finished before the engine has reported the download, so the test waits
    // for the step before it compares the list.
    session.waitForStep("downloaded");
    keepSteps(session, "phone-contacts");
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "opened", "vcf", "downloaded"}));
}

TEST_F(PhonePagesInBrowser, FilesPage) {
    const std::string library = dir.file("library");
    // Takes the name of a file the browser will send, to force the choice of a free name.
    testing::writeFile(library + "/Books/Report.pdf", "%PDF-1.4 old");
    // The list has no bmp, so scan.bmp is expected to arrive as scan.jpg, while the pdf and txt
    // files keep their kind.
    const std::string input = Json::object({{"dir", library + "/Books"}, {"root", library}, {"folder", "Books"},
                                            {"images", {"PNG", "jpg"}}})
                                  .dump();
    PhoneTestSession session(store, [](Req &req) { runFilesPhone(req, {}); }, input);
    const auto seen = runBrowser("phone_files_browser.mjs", {session.url(), scratch()});
    EXPECT_EQ(seen.value("title", ""), "Vellora · Send to the tablet");
    EXPECT_EQ(seen.value("folder", ""), "Books");
    EXPECT_EQ(seen.value("lines", Unordered::array()),
              Unordered::parse(R"(["notes.txt | ✓ On the tablet", "Report.pdf → Report (2).pdf | ✓ On the tablet",
                                   "scan.bmp → scan.jpg | ✓ On the tablet"])"));

    EXPECT_EQ(testing::readFile(library + "/Books/notes.txt"), "some notes");
    // The old file must keep its content; the new one goes beside it as Report (2).pdf.
    EXPECT_EQ(testing::readFile(library + "/Books/Report.pdf"), "%PDF-1.4 old");
    EXPECT_EQ(testing::readFile(library + "/Books/Report (2).pdf"), "%PDF-1.4 new");
    // These three bytes open every JPEG file, so the picture was really converted and not just
    // renamed.
    EXPECT_EQ(testing::readFile(library + "/Books/scan.jpg").substr(0, 3), "\xFF\xD8\xFF");
    // Waits for the third file step, since the list below needs all three.
    session.waitForStep("file", 3);
    keepSteps(session, "phone-files");
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "opened", "file", "file", "file"}));
}

TEST_F(PhonePagesInBrowser, SetupPageAddsAnAccountThatSyncs) {
    net::testing::trustTestRoot();
    Dovecot dovecot;
    dovecot.save("INBOX", imap::testing::message("Welcome", "Hello"));
    // Nothing accepts a connection on this port, yet the account must still be added.
    testing::RefusingPort noSmtp(testing::RefusingPort::Kind::Tcp);
    PhoneSetupOptions options;
    // Stands in for the real detection and points at the local servers. The lambda holds
    // references to dovecot and noSmtp, so both have to outlive the session.
    options.detect = [&](const base::Context &, const std::string &) -> base::Result<config::Settings> {
        config::Settings s;
        s.provider = "Test Mail";
        s.kind = "password";
        s.imapHost = "127.0.0.1";
        s.imapPort = dovecot.port();
        s.smtpHost = "127.0.0.1";
        s.smtpPort = noSmtp.port();
        // A source of guess makes the detect reply say guessed, and the page is then expected to
        // show its server fields.
        s.source = "guess";
        return s;
    };
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    const std::string url = session.waitForStep("qr")["url"];
    // The wrong password goes first and the right one second, which gives the steps checking,
    // problem, checking, done.
    const auto seen =
        runBrowser("phone_setup_browser.mjs", {url, Dovecot::kUser, "not-it", Dovecot::kPassword, scratch()});
    EXPECT_EQ(seen.value("incomplete", ""), "This link is incomplete. Scan the code on the tablet with your camera.");
    EXPECT_EQ(seen.value("title", ""), "Vellora · Add email");
    EXPECT_EQ(seen.value("noAt", ""), "Type your whole email address.");
    EXPECT_EQ(seen.value("servers", false), true);
    EXPECT_EQ(seen.value("imapPort", ""), std::to_string(dovecot.port()));
    EXPECT_NE(seen.value("problem", ""), "");
    EXPECT_NE(seen.value("done", "").find("Your inbox is opening on the tablet."), std::string::npos);

    ASSERT_TRUE(session.waitForEnd());
    keepSteps(session, "phone-setup");
    // The setup page's callback reports every opening it is told of, so two openings give two
    // steps, unlike on the files page.
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "opened", "opened", "email", "checking",
                                                         "problem", "checking", "done"}));
    const auto accounts = store.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].email, Dovecot::kUser);
    EXPECT_EQ(accounts[0].name, "Home");
    // A sync with the saved account proves that the stored password and servers work: the one
    // message put in INBOX is counted.
    const auto synced = callCommand(store, cmdSync, Args{{"sync", accounts[0].id, "INBOX"}, 0});
    ASSERT_FALSE(synced.empty());
    EXPECT_EQ(synced.back()["count"], 1) << synced.back().dump();
}

TEST_F(PhonePagesInBrowser, SetupPageShowsTheMicrosoftCodeAndItsRefusal) {
    net::testing::trustTestRoot();
    http::setDefaultRoots(certs::Pool());
    msauth::testing::IdentityFake fake;
    testing::ScopedEnv login("VESK_MS_LOGIN_URL", fake.signInAddress());
    testing::ScopedEnv client("VESK_MS_CLIENT_ID", "client-7");
    PhoneSetupOptions options;
    options.detect = [](const base::Context &, const std::string &) -> base::Result<config::Settings> {
        config::Settings s;
        s.provider = "Outlook";
        s.kind = "microsoft";
        return s;
    };
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    const std::string url = session.waitForStep("qr")["url"];
    // The file is a signal between processes: the browser script gets its path, and the helper
    // thread refuses the sign-in once it appears. That way the code is on the screen before the
    // refusal comes.
    const std::string refusal = dir.file("refuse-now");
    std::thread refuse([&] {
        if (testing::waitForFile(refusal, std::chrono::seconds(120)))
            fake.queueToken({400, msauth::testing::errorBody("access_denied", "The user declined.")});
    });
    const auto seen = runBrowser("phone_microsoft_browser.mjs", {url, "ann@outlook.com", scratch(), refusal});
    testing::writeFile(refusal, "");  // lets the helper end whatever happened
    // The thread uses fake and refusal by reference and must be joined before they go.
    refuse.join();
    EXPECT_EQ(seen.value("code", ""), "ABCD-EFGH");
    EXPECT_EQ(seen.value("link", ""), "https://microsoft.example/devicelogin");
    EXPECT_EQ(seen.value("copied", ""), "Copied ✓");
    EXPECT_NE(seen.value("error", ""), "");
    // The default is true, so a script that doesn't report the member fails here too.
    EXPECT_EQ(seen.value("waiting", true), false);
    const auto problem = session.waitForStep("problem");
    // The phone and the tablet must show the same sentence.
    EXPECT_EQ(seen.value("error", ""), problem["error"]);
    // A refused sign-in leaves the session open for another try, so the test has to end it.
    session.cancel();
    ASSERT_TRUE(session.waitForEnd());
    keepSteps(session, "phone-setup-microsoft");
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "opened", "email", "code", "problem"}));
}

}  // namespace
}  // namespace vesk::mail
