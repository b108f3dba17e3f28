// The set-up page against a real dovecot: the one-time pad, the tries a
// session allows, and an account that syncs once it is added.
#include "veskmail/cmd/vesk-mail/phone_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/refusing_port.h"
#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/command_call.h"
#include "veskmail/cmd/vesk-mail/phone_test_session.h"
#include "veskmail/certs/certs.h"
#include "veskmail/http/http.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/msauth/testkit/identity_fake.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/signed/base64.h"

namespace vesk::mail {
namespace {

using base::Json;
using Unordered = nlohmann::json;
using imap::testing::Dovecot;

// Standard base64 with padding, three bytes to four characters. For "a", n is 0x610000, its top
// two groups of six bits are 24 and 16, and the two absent bytes become '=': "YQ==". Empty input
// gives an empty text.
std::string base64(const std::string &bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters because a password combined with the pad can hold bytes above 127; as a
        // negative char, such a byte would set bits outside its own eight.
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// One dovecot and one refusing SMTP port serve the whole suite, while each test gets its own
// directory, store and options. Tests can therefore expect an empty account list, but mail saved
// in dovecot outlives the test that saved it.
class SetupPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        dovecot_ = new Dovecot();
        noSmtp_ = new testing::RefusingPort(testing::RefusingPort::Kind::Tcp);
    }
    static void TearDownTestSuite() {
        delete noSmtp_;
        delete dovecot_;
    }

    // Detection is replaced by fixed settings, whatever address is asked for, so no test depends
    // on a real provider's records.
    SetupPage() : store(dir.file("mail")) {
        options.detect = [](const base::Context &, const std::string &) -> base::Result<config::Settings> {
            return settings();
        };
    }
    // Reads the ports of the running servers, so it works only after SetUpTestSuite. The source
    // "guess" is what makes "detect" answer with guessed set to true, and the refusing SMTP port
    // turns a successful add into one with a warning.
    static config::Settings settings() {
        config::Settings s;
        s.provider = "Test Mail";
        s.kind = "password";
        s.imapHost = "127.0.0.1";
        s.imapPort = dovecot_->port();
        s.smtpHost = "127.0.0.1";
        s.smtpPort = noSmtp_->port();
        s.source = "guess";
        return s;
    }

    // Plays the phone: the pad from the address's fragment, each try combined with its part.
    struct Phone {
        // Blocks until the session has emitted its "qr" step, then cuts the address at '#': the
        // pad comes from behind it, and requests use only what stands before it, as a browser's
        // would.
        explicit Phone(const PhoneTestSession &session) {
            const std::string url = session.waitForStep("qr")["url"];
            pad = *signedupdate::decodeUrlRaw(url.substr(url.find('#') + 1));
            std::tie(origin, path) = splitUrl(url.substr(0, url.find('#')));
        }
        // The answer to "add" comes only when the mail server has been tried, hence the long read
        // timeout. Replies are parsed as Unordered so that comparisons don't depend on the order
        // of keys. Without a reply the expectation fails and an empty value is returned, which
        // keeps the null result from being read.
        Unordered post(const std::string &op, const Json &body) {
            httplib::Client client(origin);
            client.set_read_timeout(90);
            auto res = client.Post((path + "/" + op).c_str(), body.dump(), "application/json");
            EXPECT_TRUE(res);
            return res ? Unordered::parse(res->body) : Unordered();
        }
        Unordered status() {
            httplib::Client client(origin);
            auto res = client.Get((path + "/status").c_str());
            return res ? Unordered::parse(res->body) : Unordered();
        }
        // Does the same XOR as the page's script: byte 0 of a try with part 1 meets pad[64]. The
        // caller picks the part freely, which lets tests replay a spent one. Null settings are
        // left out of the request.
        Unordered tryPassword(int part, const std::string &password, const Json &settings = nullptr) {
            std::string secret = password;
            for (std::size_t i = 0; i < secret.size(); ++i)
                secret[i] = static_cast<char>(secret[i] ^ pad[part * kPadPart + i]);
            Json body = {{"email", Dovecot::kUser}, {"name", "Home"}, {"part", part}, {"secret", base64(secret)}};
            if (!settings.is_null())
                body["settings"] = settings;
            return post("add", body);
        }
        std::string pad, origin, path;
    };

    // The same settings in the form a request carries them, so a try can name its servers without
    // a "detect" before it.
    Json settingsJson() const {
        Json s = Json::object();
        config::appendSettings(s, settings());
        return s;
    }

    // Has to stay above store: members are built in order of declaration, and the store's path
    // comes from this directory. Destruction runs the other way, so the store goes first.
    testing::TempDir dir;
    store::Store store;
    PhoneSetupOptions options;
    static Dovecot *dovecot_;
    static testing::RefusingPort *noSmtp_;
};
Dovecot *SetupPage::dovecot_ = nullptr;
testing::RefusingPort *SetupPage::noSmtp_ = nullptr;

TEST_F(SetupPage, ThePadCarriesThePasswordAndTheAccountThenSyncs) {
    // Saved before the account exists, so that the sync at the end has at least one message to
    // count.
    dovecot_->save("INBOX", imap::testing::message("Hello from the phone", "Body"));
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    const Json qr = session.waitForStep("qr");
    const std::string url = qr["url"];
    // The pad is 3 parts of 64 bytes, 192 in all, and base64 turns that into 192 / 3 * 4 = 256
    // characters without padding.
    EXPECT_EQ(url.size() - url.find('#') - 1, 256u);
    EXPECT_EQ(url.rfind("http://" + qr["address"].get<std::string>() + "/s/", 0), 0u);
    Phone phone(session);
    ASSERT_EQ(phone.pad.size(), 192u);

    // The key in capitals and the spaces around the address are deliberate: the request must still
    // be understood, and the "email" step below must carry the trimmed address.
    const Unordered detected = phone.post("detect", {{"EMAIL", std::string("  ") + Dovecot::kUser + " "}});
    EXPECT_EQ(detected["ok"], true);
    EXPECT_EQ(detected["guessed"], true);
    EXPECT_EQ(detected["part"], 0);
    EXPECT_EQ(detected["link"], "");
    EXPECT_EQ(session.waitForStep("email")["email"], Dovecot::kUser);

    const Unordered added = phone.tryPassword(0, Dovecot::kPassword, detected["settings"]);
    EXPECT_EQ(added["ok"], true) << added.dump();
    EXPECT_NE(added["warning"].get<std::string>(), "");  // sending is refused by the test's SMTP port
    const Json done = session.waitForStep("done");
    EXPECT_EQ(done["account"]["email"], Dovecot::kUser);
    EXPECT_EQ(done["account"]["name"], "Home");
    EXPECT_EQ(phone.status(), Unordered::parse(R"({"state":"done","message":""})"));
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_FALSE(session.failed());
    // There is no "opened" step, because Phone posts directly and doesn't fetch the page itself.
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "email", "checking", "done"}));
    // Nothing of the password reached the replies.
    for (const auto &reply : session.replies())
        EXPECT_EQ(reply.dump().find(Dovecot::kPassword), std::string::npos);

    const std::string id = done["account"]["id"];
    // Syncing through the ordinary command shows that the stored account really signs in, so the
    // password came through the pad unchanged.
    const auto synced = callCommand(store, cmdSync, Args{{"sync", id, "INBOX"}, 0});
    ASSERT_FALSE(synced.empty());
    EXPECT_GE(synced.back()["count"].get<int>(), 1) << synced.back().dump();
}

TEST_F(SetupPage, ThreeWrongTriesRenewTheSession) {
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    Phone phone(session);
    for (int part = 0; part < 3; ++part) {
        const Unordered answer = phone.tryPassword(part, "wrong", settingsJson());
        EXPECT_EQ(answer["ok"], false);
        // Counts down 2, 1, 0 as parts 0, 1, 2 are spent. The third answer still comes without
        // "renew"; the session is renewed only by the request after it.
        EXPECT_EQ(answer["triesLeft"], 2 - part);
        EXPECT_EQ(answer["part"], part + 1);
        EXPECT_EQ(answer["settings"]["imapPort"], dovecot_->port());
        EXPECT_FALSE(answer.contains("renew"));
    }
    // The password is right this time, so the refusal can only come from the spent part. The step
    // list below has no fourth "checking", which shows that the mail server wasn't asked.
    const Unordered fourth = phone.tryPassword(0, Dovecot::kPassword, settingsJson());
    EXPECT_EQ(fourth, Unordered::parse(R"({"ok":false,"renew":true,
        "error":"This code has been used up. Scan the new code on the tablet."})"));
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "checking", "problem", "checking", "problem",
                                                         "checking", "problem", "renew"}));
    EXPECT_TRUE(store.accounts().empty());
}

TEST_F(SetupPage, ASpentPartEndsTheSessionEvenWithTheRightPassword) {
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    Phone phone(session);
    EXPECT_EQ(phone.tryPassword(0, "wrong", settingsJson())["triesLeft"], 2);
    // Two parts are still unspent here, yet reusing part 0 ends the session at once instead of
    // costing one more try.
    const Unordered replay = phone.tryPassword(0, Dovecot::kPassword, settingsJson());
    EXPECT_EQ(replay["renew"], true);
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.steps().back(), "renew");
    EXPECT_TRUE(store.accounts().empty());
}

TEST_F(SetupPage, RefusesBadTriesAndBadRequests) {
    const std::string usedUp = "This code has been used up. Scan the new code on the tablet.";
    // Each row breaks one rule. "AAAA" is valid base64 for three bytes, so in the first two rows
    // only the part is at fault, and 65 bytes is the shortest secret that is too long.
    struct Case {
        const char *what;
        Json body;
        std::string error;
    } cases[] = {
        {"part out of range", {{"email", "a@b.c"}, {"part", 3}, {"secret", "AAAA"}}, usedUp},
        {"no part", {{"email", "a@b.c"}, {"secret", "AAAA"}}, usedUp},
        {"secret not base64", {{"email", "a@b.c"}, {"part", 0}, {"secret", "***"}}, usedUp},
        {"secret over 64 bytes", {{"email", "a@b.c"}, {"part", 0}, {"secret", base64(std::string(65, 'x'))}}, usedUp},
    };
    for (const auto &c : cases) {
        // A refused part ends its session, so each row needs a new one.
        PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
        Phone phone(session);
        const Unordered answer = phone.post("add", c.body);
        EXPECT_EQ(answer["error"], c.error) << c.what;
        EXPECT_EQ(answer["renew"], true) << c.what;
        EXPECT_EQ(session.waitForStep("renew")["ok"], true) << c.what;
        session.cancel();
    }

    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    Phone phone(session);
    httplib::Client client(phone.origin);
    auto get = client.Get((phone.path + "/add").c_str());
    ASSERT_TRUE(get);
    EXPECT_EQ(Unordered::parse(get->body), Unordered::parse(R"({"ok":false,"error":"Bad request"})"));
    // A part of the wrong type is a bad request and leaves the session open, unlike the missing
    // part above, which renews it.
    EXPECT_EQ(phone.post("add", {{"part", "zero"}})["error"], "Bad request");
    EXPECT_EQ(phone.post("detect", {{"email", "nobody"}})["error"], "Type your whole email address.");
    // The address in this body is whole, so the complaint about it shows that the oversized body's
    // content wasn't used.
    auto huge = client.Post((phone.path + "/detect").c_str(),
                            Json::object({{"email", "a@b.c"}, {"pad", std::string(17000, 'x')}}).dump(), "application/json");
    ASSERT_TRUE(huge);
    EXPECT_EQ(Unordered::parse(huge->body)["error"], "Type your whole email address.");
    // None of these refusals touches the state that the page polls.
    EXPECT_EQ(phone.status(), Unordered::parse(R"({"state":"","message":""})"));
    // Every fetch of the page is reported; the session is still open.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(client.Get(phone.path.c_str()));
    EXPECT_EQ(session.waitForStep("opened", 2)["ok"], true);
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "opened", "opened"}));
}

TEST_F(SetupPage, ASecondTryWaitsForTheFirstAndCancelStopsIt) {
    // A server that takes the connection and never says a word.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port; getsockname then reads it back, in network byte
    // order, for the stalled settings. Nothing calls accept: the listen queue completes the
    // connection, and the client waits for a greeting that doesn't come.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&where), size), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&where), &size), 0);
    Json stalled = settingsJson();
    stalled["imapPort"] = ntohs(where.sin_port);

    {
        // The inner block ends the session before the silent socket is closed, so the stalled try
        // is stopped by the cancel and not by a broken connection.
        PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
        Phone phone(session);
        std::thread first([&] { phone.tryPassword(0, Dovecot::kPassword, stalled); });
        // Once "checking" is out, the first try is running; without this wait the second could get
        // in ahead of it.
        session.waitForStep("checking");
        EXPECT_EQ(phone.tryPassword(1, Dovecot::kPassword, settingsJson()),
                  Unordered::parse(R"({"ok":false,"error":"Still checking the last try, one moment."})"));
        EXPECT_EQ(phone.post("detect", {{"email", Dovecot::kUser}})["part"], 1);  // the refused try spent nothing
        const auto started = std::chrono::steady_clock::now();
        session.cancel();
        ASSERT_TRUE(session.waitForEnd());
        // The join comes before the clock is read, so the measured time covers the stalled
        // request's own return.
        first.join();
        // Far below the try's own minute: the end of the session ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
        EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "checking", "email"}));
    }
    ::close(silent);
}

// Running out of time is a regular end: "renew" is emitted, the session doesn't count as failed,
// and its address stops answering.
TEST_F(SetupPage, EndsWithRenewWhenItsTimeIsUp) {
    options.times.sessionLength = 1500ms;
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    Phone phone(session);
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_FALSE(session.failed());
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "renew"}));
    httplib::Client client(phone.origin);
    EXPECT_FALSE(client.Get(phone.path.c_str()));
}

TEST_F(SetupPage, MicrosoftCodeIsSharedWhileItWaitsAndAFailureLetsThePhoneTryAgain) {
    http::setDefaultRoots(certs::Pool());
    msauth::testing::IdentityFake fake;
    testing::ScopedEnv login("VESK_MS_LOGIN_URL", fake.signInAddress());
    testing::ScopedEnv client("VESK_MS_CLIENT_ID", "client-7");
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    Phone phone(session);
    const Unordered want = Unordered::parse(R"({"ok":true,"code":"ABCD-EFGH","url":"https://microsoft.example/devicelogin"})");
    EXPECT_EQ(phone.post("microsoft", {{"Email", "ann@outlook.com"}, {"name", "Work"}}), want);
    // Asking again while a code waits must return that code. The count of device code requests
    // below proves it, since the fake gives the same code each time and equal answers alone would
    // not.
    EXPECT_EQ(phone.post("microsoft", {{"email", "ann@outlook.com"}}), want);
    EXPECT_EQ(phone.status(), Unordered::parse(R"({"state":"microsoft","message":""})"));
    int deviceRequests = 0;
    for (const auto &r : fake.received())
        deviceRequests += r.path.find("devicecode") != std::string::npos;
    EXPECT_EQ(deviceRequests, 1);
    const Json code = session.waitForStep("code");
    EXPECT_EQ(code["code"], "ABCD-EFGH");

    // The person declines: the page hears of it through /status, and may start again.
    fake.queueToken({400, msauth::testing::errorBody("access_denied", "The user declined.")});
    const Json problem = session.waitForStep("problem");
    const Unordered status = phone.status();
    EXPECT_EQ(status["state"], "error");
    EXPECT_EQ(status["message"], problem["error"]);
    EXPECT_NE(status["message"].get<std::string>(), "");
    // The declined sign-in no longer waits, so this request starts a new one, seen as the second
    // "code" step.
    EXPECT_EQ(phone.post("microsoft", {{"email", "ann@outlook.com"}}), want);
    EXPECT_EQ(session.waitForStep("code", 2)["ok"], true);
    session.cancel();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "code", "problem", "code"}));
    EXPECT_TRUE(store.accounts().empty());
}

// With a blank client id the sign-in fails before any code exists, so the error has to come in the
// reply itself; the state becomes "error" as well.
TEST_F(SetupPage, MicrosoftFailureBeforeACodeIsTheAnswer) {
    testing::ScopedEnv client("VESK_MS_CLIENT_ID", " ");
    PhoneTestSession session(store, [&](Req &req) { runPhoneSetup(req, options); });
    Phone phone(session);
    const Unordered answer = phone.post("microsoft", {{"email", "ann@outlook.com"}});
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("isn't available"), std::string::npos) << answer.dump();
    EXPECT_EQ(phone.status()["state"], "error");
    EXPECT_EQ(phone.post("microsoft", {{"email", 5}})["error"], "Bad request");
}

// An unknown provider gives an empty text, which the page's script takes as the sign to hide the
// app-password button.
TEST(HelpLink, KnownProvidersOnly) {
    EXPECT_EQ(helpLink("Gmail"), "https://myaccount.google.com/apppasswords");
    EXPECT_EQ(helpLink("Fastmail"), "https://app.fastmail.com/settings/security/apppasswords");
    EXPECT_EQ(helpLink("Test Mail"), "");
}

}  // namespace
}  // namespace vesk::mail
