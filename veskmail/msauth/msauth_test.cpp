/*
 * Checks the device sign-in, token renewal, the token store and the choice of client against a
 * local HTTPS fake. Most tests walk a table: each case scripts the fake's reply, makes one call,
 * and compares the result and often the requests the fake recorded. The SignIn fixture supplies
 * the fake, a temporary directory and a client whose pauses are noted instead of slept. The tests
 * about races use real threads, and one holds a reply back at the fake's gate to fix the order of
 * events.
 */
#include "veskmail/msauth/msauth.h"

#include <sys/stat.h>

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/certs/certs.h"
#include "veskmail/msauth/testkit/identity_fake.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/store/store.h"

namespace vesk::msauth {
namespace {

using namespace std::chrono_literals;
using testing::errorBody;
using testing::IdentityFake;
using testing::Scripted;
using testing::tokenBody;
using vesk::testing::readFile;
using vesk::testing::ScopedEnv;
using vesk::testing::writeFile;

// Only whole seconds move; the nanoseconds and the offset stay those of the starting time. That
// keeps a distance such as 180 s exact, which the renewal boundary cases depend on.
base::Time inSeconds(std::int64_t seconds, const base::Time &from = base::Time::now()) {
    return base::Time::fromUnix(from.unixSeconds() + seconds, from.nanos(), from.offsetSeconds());
}

class SignIn : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. The fixture's clients set no HTTP client of their
    // own, so trust in the fake's certificate has to come from these defaults.
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        http::setDefaultRoots(certs::Pool());
    }

    // A client of the fake whose waits return at once and are noted.
    Client client() {
        Client c;
        c.authority = fake.authority("consumers");
        c.clientId = "client-1";
        // Returning false means the context has not ended, so polling goes on at once. The lambda
        // holds the fixture's pointer and appends without a lock: a client must not outlive its
        // test, and only one thread at a time may pause.
        c.pause = [this](const base::Context &, std::chrono::seconds interval) {
            pauses.push_back(interval);
            return false;
        };
        return c;
    }

    // The framework builds a new fixture for each test, so request counts and recorded pauses
    // start empty there, but they add up over the cases within one test.
    IdentityFake fake;
    std::vector<std::chrono::seconds> pauses;
    vesk::testing::TempDir dir;
};

// The body decides the outcome, not the status: a 500 with a usable code succeeds. A missing, zero
// or negative interval becomes 5 s. The last two cases fix the read limit of 1 MiB: 2 MiB of
// spaces after the closing brace do no harm, but a brace that comes after 1 MiB of spaces is cut
// off and leaves unreadable JSON.
TEST_F(SignIn, StartReadsTheCodeOrSaysWhyThereIsNone) {
    struct Case {
        const char *name;
        Scripted reply;
        const char *error;  // null: a code
        const char *url;
        std::chrono::seconds interval;
    } cases[] = {
        {"full", {200, R"({"device_code":"d","user_code":"U-1","verification_uri":"https://x.example/dl","expires_in":900,"interval":3})"},
         nullptr, "https://x.example/dl", 3s},
        {"no interval, no page", {200, R"({"device_code":"d","user_code":"U-1","expires_in":900})"}, nullptr,
         "https://microsoft.com/devicelogin", 5s},
        {"zero interval", {200, R"({"device_code":"d","user_code":"U-1","interval":0})"}, nullptr,
         "https://microsoft.com/devicelogin", 5s},
        {"negative interval", {200, R"({"device_code":"d","user_code":"U-1","interval":-4})"}, nullptr,
         "https://microsoft.com/devicelogin", 5s},
        {"no user code", {200, R"({"device_code":"d"})"}, "sign-in service sent no code"},
        {"no device code", {200, R"({"user_code":"U"})"}, "sign-in service sent no code"},
        {"html", {502, "<html>Bad gateway</html>"}, "sign-in service answered HTTP 502"},
        {"wrongly typed member", {200, R"({"device_code":"d","user_code":"U","interval":"5"})"},
         "sign-in service answered HTTP 200"},
        {"refusal of several lines",
         {400, errorBody("invalid_client", "AADSTS7000218: The request body must contain client_assertion.\r\n"
                                           "Trace ID: 1\r\nCorrelation ID: 2")},
         "invalid_client: AADSTS7000218: The request body must contain client_assertion."},
        {"refusal beginning with a line break", {400, errorBody("unauthorized_client", "\nAADSTS700016: no app")},
         "unauthorized_client: \nAADSTS700016: no app"},
        {"error status, good body", {500, R"({"device_code":"d","user_code":"U-1"})"}, nullptr,
         "https://microsoft.com/devicelogin", 5s},
        {"read up to its first MiB", {200, R"({"device_code":"d","user_code":"U-1"})" + std::string(2 << 20, ' ')},
         nullptr, "https://microsoft.com/devicelogin", 5s},
        {"ending past its first MiB", {200, R"({"device_code":"d","user_code":"U-1")" + std::string(1 << 20, ' ') + "}"},
         "sign-in service answered HTTP 200"},
    };
    for (const auto &c : cases) {
        // The device reply stays in force until it is replaced, so each case has to set its own.
        fake.setDeviceReply(c.reply);
        const auto before = base::Time::now();
        auto code = client().Start(base::Context());
        if (c.error) {
            ASSERT_FALSE(code) << c.name;
            EXPECT_EQ(code.error().message(), c.error) << c.name;
            // Error cases leave url null and interval zero in the table, so the checks below must
            // not run for them.
            continue;
        }
        ASSERT_TRUE(code) << c.name << ": " << code.error().message();
        EXPECT_EQ(code->userCode, "U-1") << c.name;
        EXPECT_EQ(code->device, "d") << c.name;
        EXPECT_EQ(code->url, c.url) << c.name;
        EXPECT_EQ(code->interval, c.interval) << c.name;
        // Only a lower bound holds for all cases, since several replies carry no expires_in.
        EXPECT_GE(code->expires, before) << c.name;
    }
}

TEST_F(SignIn, RequestsCarryTheClientIdAndTheClientsScope) {
    Client c = client();
    ASSERT_TRUE(c.Start(base::Context()));
    // A scope set on the client replaces the built-in list as a whole. The second request
    // therefore carries no IMAP scope, though the first one did.
    c.scope = "https://outlook.office.com/SMTP.Send offline_access";
    ASSERT_TRUE(c.Start(base::Context()));
    const auto got = fake.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "/consumers/oauth2/v2.0/devicecode");
    EXPECT_EQ(got[0].form.at("client_id"), "client-1");
    EXPECT_EQ(got[0].form.at("scope"), "https://outlook.office.com/IMAP.AccessAsUser.All offline_access");
    EXPECT_EQ(got[1].form.at("scope"), "https://outlook.office.com/SMTP.Send offline_access");
}

// Each poll is preceded by a pause, even the first, so a case with one reply notes one pause. A
// slow_down adds 5 s to all later pauses: in "slowed down twice" the waits run 2 s, 7 s after the
// first slow_down, 7 s again after a pending answer, and 12 s after the second slow_down.
TEST_F(SignIn, WaitPollsUntilTheServiceDecides) {
    struct Case {
        const char *name;
        std::vector<Scripted> replies;
        const char *error;  // null: the token "at-1"
        std::vector<std::chrono::seconds> pauses;
    } cases[] = {
        {"pending twice", {{400, errorBody("authorization_pending")}, {400, errorBody("authorization_pending")},
                           {200, tokenBody("at-1", "rt-1")}}, nullptr, {2s, 2s, 2s}},
        {"slowed down twice", {{400, errorBody("slow_down")}, {400, errorBody("authorization_pending")},
                               {400, errorBody("slow_down")}, {200, tokenBody("at-1", "rt-1")}},
         nullptr, {2s, 7s, 7s, 12s}},
        {"code expired", {{400, errorBody("code_expired")}}, "the code expired before it was entered", {2s}},
        {"token expired", {{400, errorBody("authorization_pending")}, {400, errorBody("expired_token")}},
         "the code expired before it was entered", {2s, 2s}},
        {"denied", {{400, errorBody("access_denied")}}, "the sign-in was declined", {2s}},
        {"declined", {{400, errorBody("authorization_declined")}}, "the sign-in was declined", {2s}},
        {"other refusal", {{400, errorBody("invalid_grant", "AADSTS50059: No tenant.\nTrace")}},
         "invalid_grant: AADSTS50059: No tenant.", {2s}},
        {"no access token", {{200, R"({"refresh_token":"r","expires_in":3600})"}}, "sign-in service sent no token",
         {2s}},
        {"unreadable", {{503, "Service Unavailable"}}, "sign-in service answered HTTP 503", {2s}},
    };
    for (const auto &c : cases) {
        // A fake for each case keeps replies left in the queue and recorded requests from reaching
        // the next case.
        IdentityFake own;
        for (const auto &reply : c.replies)
            own.queueToken(reply);
        // The list belongs to the fixture, so pauses noted by the previous case would otherwise
        // count here too.
        pauses.clear();
        Client cl = client();
        cl.authority = own.authority("organizations");
        Code code;
        // Only the device code and the interval are filled in. The expiry keeps its default, and
        // the cases still expect polls, with the service's answer ending the wait.
        code.device = "dev-9";
        code.interval = 2s;
        const auto before = base::Time::now();
        auto token = cl.Wait(base::Context(), code);
        EXPECT_EQ(pauses, c.pauses) << c.name;
        if (c.error) {
            ASSERT_FALSE(token) << c.name;
            EXPECT_EQ(token.error().message(), c.error) << c.name;
        } else {
            ASSERT_TRUE(token) << c.name << ": " << token.error().message();
            EXPECT_EQ(token->access, "at-1") << c.name;
            EXPECT_EQ(token->refresh, "rt-1") << c.name;
            // tokenBody states a lifetime of 3600 s, counted from some moment after the clock was
            // read above. The upper bound leaves 60 s for a slow run.
            EXPECT_GE(token->expiry, inSeconds(3600, before)) << c.name;
            EXPECT_LE(token->expiry, inSeconds(3600 + 60, before)) << c.name;
        }
        for (const auto &got : own.received()) {
            EXPECT_EQ(got.path, "/organizations/oauth2/v2.0/token") << c.name;
            EXPECT_EQ(got.form.at("grant_type"), "urn:ietf:params:oauth:grant-type:device_code") << c.name;
            EXPECT_EQ(got.form.at("device_code"), "dev-9") << c.name;
            // The token request of a device sign-in names no scope; the scope went out with the
            // request for the code.
            EXPECT_EQ(got.form.count("scope"), 0u) << c.name;
        }
    }
}

// No token reply is queued, so the fake answers each poll with authorization_pending. Only the
// cancelled context can end this wait.
TEST_F(SignIn, AWaitKeepsPollingWhilePendingUntilItsContextEnds) {
    Code code;
    code.device = "d";
    code.interval = 1s;
    Client c = client();
    // The fixture's pause returns at once and ignores its context, so it would make this a busy
    // loop. Without one, the client waits on the context itself.
    c.pause = nullptr;  // the real wait
    const base::Context context = base::Context().withCancel();
    std::thread canceller([&] {
        // Looks for two polls for at most about 60 s (600 times 100 ms) and then cancels in either
        // case, so a wait that never polls twice fails below instead of hanging.
        for (int i = 0; i < 600 && fake.tokenRequests() < 2; ++i)
            std::this_thread::sleep_for(100ms);
        context.cancel();
    });
    auto token = c.Wait(context, code);
    // The join must come before the assertions: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    canceller.join();
    ASSERT_FALSE(token);
    // The cancel may catch the wait or a poll in flight.
    EXPECT_TRUE(token.error().message().ends_with("context canceled")) << token.error().message();
    EXPECT_GE(fake.tokenRequests(), 2);  // pending each time, never an error of its own
}

// A reply without a refresh token keeps the old one, because tokenBody leaves the member out when
// given an empty string. Only invalid_grant and interaction_required are expected as "not signed
// in"; another refusal keeps its own text, so a passing trouble does not look like a lost sign-in.
TEST_F(SignIn, RenewKeepsTheRefreshTokenUnlessANewOneComesAndMapsRefusalsToNotSignedIn) {
    struct Case {
        const char *name;
        Scripted reply;
        const char *error;
        const char *refresh;
    } cases[] = {
        {"new refresh token", {200, tokenBody("at-2", "rt-2")}, nullptr, "rt-2"},
        {"none sent", {200, tokenBody("at-2", "")}, nullptr, "rt-old"},
        {"invalid grant", {400, errorBody("invalid_grant", "AADSTS70008: expired")}, "not signed in"},
        {"interaction required", {400, errorBody("interaction_required")}, "not signed in"},
        {"other refusal", {400, errorBody("temporarily_unavailable", "try later")},
         "temporarily_unavailable: try later"},
    };
    for (const auto &c : cases) {
        fake.queueToken(c.reply);
        auto token = client().Renew(base::Context(), {"at-old", "rt-old", base::Time::now()});
        if (c.error) {
            ASSERT_FALSE(token) << c.name;
            EXPECT_EQ(token.error().message(), c.error) << c.name;
            // The expected flag follows from the expected text. The std::string makes this a
            // comparison of contents rather than of two pointers.
            EXPECT_EQ(isNotSignedIn(token.error()), std::string(c.error) == kNotSignedIn) << c.name;
            continue;
        }
        ASSERT_TRUE(token) << c.name;
        EXPECT_EQ(token->access, "at-2") << c.name;
        EXPECT_EQ(token->refresh, c.refresh) << c.name;
    }
    const auto got = fake.received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].form.at("grant_type"), "refresh_token");
    EXPECT_EQ(got[0].form.at("refresh_token"), "rt-old");
    EXPECT_EQ(got[0].form.at("scope"), "https://outlook.office.com/IMAP.AccessAsUser.All offline_access");

    // With no refresh token there is nothing to send. The unchanged count shows that the error
    // arises before a request is made.
    const int before = fake.tokenRequests();
    auto without = client().Renew(base::Context(), {"at", "", base::Time::now()});
    ASSERT_FALSE(without);
    EXPECT_TRUE(isNotSignedIn(without.error()));
    EXPECT_EQ(fake.tokenRequests(), before);
}

// The limit is inclusive: 181 s left keeps the token, 180 s renews it. An empty access token is
// renewed even with an hour left on its expiry.
TEST_F(SignIn, AccessRenewsATokenWith180SecondsLeftOrLessAndStoresIt) {
    const base::Time now = base::Time::now();
    struct Case {
        const char *name;
        Token stored;
        const char *access;
        bool renewed;
    } cases[] = {
        {"181 s left", {"at-old", "rt", inSeconds(181, now)}, "at-old", false},
        {"180 s left", {"at-old", "rt", inSeconds(180, now)}, "at-new", true},
        {"run out", {"at-old", "rt", inSeconds(-60, now)}, "at-new", true},
        {"no access token", {"", "rt", inSeconds(3600, now)}, "at-new", true},
    };
    for (const auto &c : cases) {
        const std::string path = dir.file(std::string(c.name) + "/tokens.json");
        // The clock is frozen at the moment the table was built from. With a running clock, the
        // 181 s case could slip to 180 s and be renewed.
        Store store(path, [now] { return now; });
        // Put, Access and Get each spell the address in different letter case and must reach the
        // same entry.
        ASSERT_TRUE(store.Put("Ann@Outlook.com", c.stored));
        const int before = fake.tokenRequests();
        // A reply is queued only where a renewal is due. An unused one would stay in the shared
        // fake and be served to a later case.
        if (c.renewed)
            fake.queueToken({200, tokenBody("at-new", "")});
        auto access = store.Access(base::Context(), client(), "ann@OUTLOOK.com");
        ASSERT_TRUE(access) << c.name << ": " << access.error().message();
        EXPECT_EQ(*access, c.access) << c.name;
        // The fake counts over all cases, so only the difference tells whether this one made a
        // request.
        EXPECT_EQ(fake.tokenRequests() - before, c.renewed ? 1 : 0) << c.name;
        auto kept = store.Get("ann@outlook.com");
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->access, c.access) << c.name;
        EXPECT_EQ(kept->refresh, "rt") << c.name;  // the reply had none
    }
}

TEST_F(SignIn, AccessWithoutAStoredTokenOrWithARefusedRenewalIsNotSignedIn) {
    Store store(dir.file("tokens.json"));
    auto none = store.Access(base::Context(), client(), "ann@outlook.com");
    ASSERT_FALSE(none);
    EXPECT_TRUE(isNotSignedIn(none.error()));

    // The empty access token forces a renewal, which the fake then refuses.
    ASSERT_TRUE(store.Put("ann@outlook.com", {"", "rt", base::Time()}));
    fake.queueToken({400, errorBody("invalid_grant")});
    auto refused = store.Access(base::Context(), client(), "ann@outlook.com");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not signed in");
    // A refused renewal leaves the stored entry as it was, refresh token included.
    EXPECT_EQ(store.Get("ann@outlook.com")->refresh, "rt");
}

// Fixes one order of events: the renewal reads the old token and sends its request, the account is
// removed, and only then does the new token arrive. Storing it must then fail, because the entry
// it started from is gone.
TEST_F(SignIn, ARenewalRacingARemovalLeavesNoTokenOfTheRemovedAccount) {
    store::Store mail(dir.file("mail"));
    writeFile(mail.path("accounts.json"),
              R"([{"id": "bbbbbbbbbb", "name": "", "email": "Ann@Outlook.com", "kind": "microsoft"}])");
    Store tokens(mail.path("tokens.json"));
    ASSERT_TRUE(tokens.Put("Ann@Outlook.com", {"at-old", "rt", inSeconds(10)}));
    // A second account's entry shows that the removal takes only the removed account's token.
    ASSERT_TRUE(tokens.Put("zed@live.com", {"z", "rz", inSeconds(3600)}));

    // The gate has to be closed before the renewal starts, or the reply could come back before the
    // removal.
    fake.holdTokens();
    fake.queueToken({200, tokenBody("at-new", "rt-new")});
    auto renewal = std::async(std::launch::async, [&] {
        // The task opens its own Store on the same path, so the outcome cannot depend on state
        // shared within one object.
        return Store(mail.path("tokens.json")).Access(base::Context(), client(), "Ann@Outlook.com");
    });
    // Once the fake holds the request, the renewal has already read the old entry. Removing the
    // account earlier would test a plain missing token instead of the race.
    ASSERT_TRUE(fake.gate().waitForHeld(30s));
    ASSERT_TRUE(mail.removeAccount(*mail.account("bbbbbbbbbb")));
    fake.gate().open();

    auto access = renewal.get();
    ASSERT_FALSE(access);
    EXPECT_TRUE(isNotSignedIn(access.error()));
    EXPECT_FALSE(tokens.Get("ann@outlook.com"));
    // The raw text is searched because Get looks only under the address given, while a leftover
    // token could sit elsewhere in the file.
    const std::string text = readFile(mail.path("tokens.json"));
    EXPECT_EQ(text.find("at-new"), std::string::npos) << text;
    EXPECT_EQ(text.find("rt-new"), std::string::npos) << text;
    EXPECT_TRUE(tokens.Get("zed@live.com"));
}

// Six tasks, each with its own Store on one path, find the same expired token. One renews it; the
// others wait their turn and then find the stored token good for an hour.
TEST_F(SignIn, TasksFindingOneTokenDueRenewItOnce) {
    const std::string path = dir.file("tokens.json");
    ASSERT_TRUE(Store(path).Put("ann@outlook.com", {"at-old", "rt", inSeconds(-1)}));
    // Just one success is queued. A second renewal would be answered with authorization_pending
    // and fail its task, besides raising the count checked below.
    fake.queueToken({200, tokenBody("at-new", "rt-new")});
    std::vector<std::future<base::Result<std::string>>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(std::async(std::launch::async, [&] {
            return Store(path).Access(base::Context(), client(), "ann@outlook.com");
        }));
    for (auto &task : tasks) {
        auto access = task.get();
        ASSERT_TRUE(access) << access.error().message();
        EXPECT_EQ(*access, "at-new");
    }
    EXPECT_EQ(fake.tokenRequests(), 1);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. The file holds tokens, so only its owner may read or
    // write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Follows one configured line through its sources. In "file over variable" the comment and the
// empty line are skipped, "  file-id  " is trimmed, and "other" is not reached. A file holding
// only comments falls back to the variable. A variable of blanks counts as set, so it displaces
// the built-in id and then yields no words, which leaves the client id empty.
TEST(MicrosoftClient, TheFileWinsOverTheVariableAndATenantWordOverTheDomain) {
    vesk::testing::TempDir dir;
    // The trailing slash is deliberate: the expected authorities have a single slash before the
    // tenant.
    ScopedEnv login("VESK_MS_LOGIN_URL", "https://login.example/");
    struct Case {
        const char *name;
        std::optional<std::string> variable;
        std::optional<std::string> file;
        const char *address;
        const char *clientId;
        const char *authority;
    } cases[] = {
        {"variable, consumer", "var-id", std::nullopt, "ann@Hotmail.com", "var-id",
         "https://login.example/consumers/oauth2/v2.0"},
        {"variable, company", "var-id", std::nullopt, "ann@work.example", "var-id",
         "https://login.example/organizations/oauth2/v2.0"},
        {"variable with tenant", "var-id contoso.example", std::nullopt, "ann@live.co.uk", "var-id",
         "https://login.example/contoso.example/oauth2/v2.0"},
        {"file over variable", "var-id", "# our app\n\n  file-id  \nother\n", "x@msn.com", "file-id",
         "https://login.example/consumers/oauth2/v2.0"},
        {"file tenant for every address", std::nullopt, "file-id common", "x@outlook.com", "file-id",
         "https://login.example/common/oauth2/v2.0"},
        {"only comments in the file", "var-id", "# nothing\n   \n#x\n", "x@passport.com", "var-id",
         "https://login.example/consumers/oauth2/v2.0"},
        {"blank variable", "   ", std::nullopt, "x@outlook.com", "",
         "https://login.example/consumers/oauth2/v2.0"},
    };
    for (const auto &c : cases) {
        ScopedEnv variable("VESK_MS_CLIENT_ID", c.variable);
        // Each case has its own root, so a file written for one case cannot override the variable
        // in the next.
        const std::string root = dir.file(c.name);
        std::filesystem::create_directories(root);
        if (c.file)
            writeFile(root + "/microsoft-client-id", *c.file);
        const Client client = microsoftClient(root, c.address);
        EXPECT_EQ(client.clientId, c.clientId) << c.name;
        EXPECT_EQ(client.authority, c.authority) << c.name;
        EXPECT_EQ(client.scope, "https://outlook.office.com/IMAP.AccessAsUser.All "
                                "https://outlook.office.com/SMTP.Send offline_access")
            << c.name;
        EXPECT_TRUE(client.http) << c.name;
    }
}

TEST(MicrosoftClient, ConsumerDomainsByTheirFirstLabel) {
    struct Case {
        const char *address;
        bool consumer;
    } cases[] = {
        {"a@hotmail.com", true}, {"a@HOTMAIL.CO.UK", true}, {"a@outlook.de", true}, {"a@live.com", true},
        {"a@msn.com", true}, {"a@windowslive.com", true}, {"a@passport.com", true}, {"a@b@live.fr", true},
        {"live.com", true}, {"a@livemail.com", false}, {"a@mylive.com", false}, {"a@hotmail", false},
        {"a@outlook.office365.example.com", true}, {"a@work.example", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(consumerDomain(c.address), c.consumer) << c.address;
}

}  // namespace
}  // namespace vesk::msauth
