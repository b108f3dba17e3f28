// The frame shared by the phone pages: the address shown, the session's
// routes, replies and end.
#include "veskmail/cmd/vesk-mail/phone_frame.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/phone_contacts.h"
#include "veskmail/cmd/vesk-mail/phone_files.h"
#include "veskmail/cmd/vesk-mail/phone_test_session.h"

namespace vesk::mail {
namespace {

using base::Json;
using Unordered = nlohmann::json;

// Each row passes its own interface list and fallback to tabletIP, so the machine's real network
// plays no part. The rows fix the order: a Wi-Fi address, then the fallback, then an address of
// another interface, and nullopt when nothing is left.
TEST(TabletIP, ChoosesTheWifiAddressFirst) {
    const NetInterface lo{"lo", true, true, {"127.0.0.1"}};
    const NetInterface usb{"usb0", true, false, {"10.11.99.1"}};
    const NetInterface eth{"eth0", true, false, {"192.168.1.20"}};
    const NetInterface wlan{"wlan0", true, false, {"192.168.1.30", "192.168.1.31"}};
    // Carries the same address as wlan0 above, so being down is the one reason to pass it over.
    const NetInterface wlanDown{"wlan0", false, false, {"192.168.1.30"}};
    const NetInterface wlanUsb{"wlan1", true, false, {"10.11.99.5", "172.16.0.9"}};
    struct Case {
        const char *what;
        std::vector<NetInterface> interfaces;
        // Null stands for a variable that isn't set. An empty text must act the same and let the
        // search go on to the other interfaces.
        const char *fallback;
        std::optional<std::string> want;
    } cases[] = {
        {"wlan wins over the variable", {lo, eth, wlan}, "127.0.0.1", "192.168.1.30"},
        {"variable without wlan", {lo, eth}, "127.0.0.1", "127.0.0.1"},
        {"empty variable: any other address", {lo, eth}, "", "192.168.1.20"},
        {"no variable: any other address", {usb, eth}, nullptr, "192.168.1.20"},
        {"the USB link is never shown", {usb}, nullptr, std::nullopt},
        {"down and loopback are skipped", {lo, wlanDown}, nullptr, std::nullopt},
        {"USB addresses are skipped on wlan too", {eth, wlanUsb}, nullptr, "172.16.0.9"},
        {"nothing at all", {}, nullptr, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tabletIP(c.interfaces, c.fallback), c.want) << c.what;
}

// 32 lower-case hex digits carry 128 bits, and two calls in a row must differ.
TEST(SessionToken, Is32HexDigitsAndNew) {
    const auto a = sessionToken(), b = sessionToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

// VCF has no exact rival and comes back as vcf. Dir and dir both match, and the exact spelling
// wins with y although Dir stands first. The missing root is left out rather than set to null, and
// other is dropped because it wasn't asked for.
TEST(CanonicalMembers, MatchesNamesInAnyCaseExactFirst) {
    const auto parsed = *base::parseJson(R"({"VCF":"a","Dir":"x","dir":"y","other":1})");
    const Json got = canonicalMembers(parsed, {"vcf", "dir", "root"});
    EXPECT_EQ(got, Json::parse(R"({"vcf":"a","dir":"y"})"));
}

// A server of the frame alone, with operations of the test's making.
class FrameServer : public ::testing::Test {
protected:
    // The operations are registered before listen and start, so no request can meet a server that
    // lacks them.
    FrameServer() : server(base::Context(), "/t/") {
        // Sends back what readJsonBody kept, so a test can see the member under its canonical
        // name.
        server.operation("body", [](const httplib::Request &req, httplib::Response &res,
                                    const httplib::ContentReader *body) {
            const auto read = readJsonBody(req, body, {"email"});
            if (!read)
                return replyError(res, "Bad request");
            replyJson(res, Json::object({{"ok", true}, {"got", *read}}));
        });
        server.operation("throws", [](const httplib::Request &, httplib::Response &res,
                                      const httplib::ContentReader *) {
            // Set before the throw, so a test can tell whether a half-made response is dropped.
            res.set_header("X-Half", "done");
            throw std::runtime_error("index out of range");
        });
        server.operation("gives-up", [](const httplib::Request &, httplib::Response &,
                                        const httplib::ContentReader *) { throw ReqFailed{}; });
        const auto port = server.listen();
        EXPECT_TRUE(port);
        server.start();
        // EXPECT doesn't leave the constructor, so a failed listen still gets here, and port 0
        // keeps the address well formed.
        origin = "http://127.0.0.1:" + std::to_string(port ? *port : 0);
    }
    PhoneServer server;
    std::string origin;
};

TEST_F(FrameServer, ReadsOnlyPostedJsonObjectsUpTo16KiB) {
    // The name is in upper case so that the accepted row also needs the match in any case before
    // it can be read back as email.
    const std::string head = R"({"EMAIL":")";
    const std::string tail = R"("})";
    // The head has 10 bytes and the tail 2, so padded(16384) holds 16372 letters and the body
    // comes to exactly 16384 bytes.
    const auto padded = [&](std::size_t total) { return head + std::string(total - head.size() - tail.size(), 'a') + tail; };
    struct Case {
        const char *what;
        const char *method;
        std::string body;
        bool ok;
    } cases[] = {
        {"exactly 16 KiB", "POST", padded(16384), true},
        {"one byte more", "POST", padded(16385), false},
        {"not POST", "PUT", R"({"email":"a@b"})", false},
        {"not JSON", "POST", "email=a@b", false},
        {"not an object", "POST", R"(["a@b"])", false},
        {"empty", "POST", "", false},
    };
    httplib::Client client(origin);
    for (const auto &c : cases) {
        const std::string path = server.path() + "/body";
        // PUT carries a body just as POST does, and its row sends valid JSON, so nothing but the
        // method can cause the refusal.
        auto res = std::string(c.method) == "POST" ? client.Post(path.c_str(), c.body, "application/json")
                                                   : client.Put(path.c_str(), c.body, "application/json");
        ASSERT_TRUE(res) << c.what;
        // Refusals come with status 200 too; the ok member tells them from a success.
        EXPECT_EQ(res->status, 200) << c.what;
        const auto reply = Unordered::parse(res->body);
        EXPECT_EQ(reply["ok"], c.ok) << c.what;
        if (c.ok) {
            // The length fits because the one accepted row is the padded one. Another accepted row
            // would need its own expected size.
            EXPECT_EQ(reply["got"]["email"].get<std::string>().size(), 16384 - head.size() - tail.size());
        }
    }
}

TEST_F(FrameServer, AHandlersFailureIsAnsweredAndTheServerGoesOn) {
    ::testing::internal::CaptureStderr();
    httplib::Client client(origin);
    // The first operation is called again at the end to show that neither kind of throw stops the
    // server from answering.
    for (const char *op : {"/throws", "/gives-up", "/throws"}) {
        auto res = client.Get((server.path() + op).c_str());
        ASSERT_TRUE(res) << op;
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->has_header("X-Half"));
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        const auto reply = Unordered::parse(res->body);
        EXPECT_EQ(reply["ok"], false);
        // rfind with position 0 tests the start of the text, so the sentence may go on after these
        // words.
        EXPECT_EQ(reply["error"].get<std::string>().rfind("The tablet hit a problem", 0), 0u) << reply.dump();
    }
    // The phone gets the general sentence, while the exception's own text must turn up on stderr
    // for the maintainer.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("index out of range"), std::string::npos);
    auto after = client.Post((server.path() + "/body").c_str(), R"({"email":"a@b"})", "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(Unordered::parse(after->body)["ok"], true);
}

// The store lives inside the temporary folder, so dir is declared first: it is built before the
// store and removed after it.
class PhoneFrame : public ::testing::Test {
protected:
    // The empty file is there to make the lib folder exist, since filesInput names it as both dir
    // and root.
    PhoneFrame() : store(dir.file("mail")) { testing::writeFile(dir.file("lib/.keep"), ""); }
    std::string filesInput(const std::string &folder) const {
        return Json::object({{"dir", dir.file("lib")}, {"root", dir.file("lib")}, {"folder", folder},
                             {"images", Json::array({"png"})}})
            .dump();
    }
    testing::TempDir dir;
    store::Store store;
};

TEST_F(PhoneFrame, ServesOnlyThePageAndItsOperationsWithTheirHeaders) {
    // The folder name holds characters that mean something in HTML, so the info reply below shows
    // whether they are escaped.
    PhoneTestSession session(store, [](Req &req) { runFilesPhone(req, {}); }, filesInput("<b>&Work"));
    const auto [origin, path] = splitUrl(session.url());
    EXPECT_EQ(path.rfind("/f/", 0), 0u);
    httplib::Client client(origin);

    auto page = client.Get(path.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_NE(page->body.find("Vellora · Send to the tablet"), std::string::npos);

    auto info = client.Get((path + "/info").c_str());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(info->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(info->body, "{\"folder\":\"\\u003cb\\u003e\\u0026Work\",\"images\":[\"png\"]}\n");

    std::string wrongToken = path;
    // Swaps the last character for a different one whatever it was, so the path keeps its length
    // but can't match.
    wrongToken.back() = wrongToken.back() == '0' ? '1' : '0';
    for (const std::string &other : {wrongToken, wrongToken + "/info", path + "/", path + "/nothing", std::string("/")}) {
        auto res = client.Get(other.c_str());
        ASSERT_TRUE(res) << other;
        EXPECT_EQ(res->status, 404) << other;
    }
    // The files page reports only its first opening.
    ASSERT_TRUE(client.Get(path.c_str()));
    session.cancel();
    ASSERT_TRUE(session.waitForEnd());
    // The second fetch of the page, the info call and the 404 answers leave no step behind.
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "opened"}));
}

TEST_F(PhoneFrame, EndsAfterItsTimeWithRenewAndStopsServing) {
    // The short session length lets the test see a natural end, which adds renew; a canceled
    // session ends without it.
    PhoneTestSession session(store, [](Req &req) { runContactsPhone(req, {.sessionLength = 1500ms}); });
    const auto [origin, path] = splitUrl(session.url());
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_FALSE(session.failed());
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "renew"}));
    httplib::Client client(origin);
    client.set_connection_timeout(5);
    // No result at all, unlike a 404, means that nothing answered on the port any more.
    EXPECT_FALSE(client.Get(path.c_str()));
}

TEST_F(PhoneFrame, CanceledRequestStopsWithoutAStep) {
    PhoneTestSession session(store, [](Req &req) { runContactsPhone(req, {}); });
    const auto [origin, path] = splitUrl(session.url());
    session.cancel();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_FALSE(session.failed());
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr"}));
    httplib::Client client(origin);
    EXPECT_FALSE(client.Get(path.c_str()));
}

TEST_F(PhoneFrame, WithoutAnAddressTheCommandFails) {
    testing::ScopedEnv noFallback("VESK_PHONE_IP", nullptr);
    // Clearing the variable isn't enough on a machine with a usable interface, so the test asks
    // tabletIP itself and skips when it finds one.
    if (tabletIP())
        GTEST_SKIP() << "this machine has a network address of its own";
    PhoneTestSession session(store, [](Req &req) { runContactsPhone(req, {}); });
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_TRUE(session.failed());
    // The error is the very first reply, so the command gives up before it shows a code.
    EXPECT_EQ(session.replies().at(0)["error"],
              "The tablet isn't on Wi-Fi. Connect it to the same Wi-Fi as your phone first.");
}

}  // namespace
}  // namespace vesk::mail
