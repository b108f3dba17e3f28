/*
 * Drives the client over real connections to local HTTP and HTTPS servers and checks trust,
 * time-outs, cancels, redirects, body limits, address checks and name resolution. Handlers run on
 * the server's threads, so what they record is atomic or read after the request has returned. Some
 * tests replace the process-wide resolver or transport and put it back; the default roots are set
 * once for the whole suite.
 */
#include "veskmail/http/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "veskmail/certs/certs.h"
#include "veskmail/dnsfix/fake_name_server.h"
#include "veskmail/dnsfix/stub_resolver.h"
#include "veskmail/http/testkit/local_server.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::http {
namespace {

using namespace std::chrono_literals;
using base::Context;
using base::ErrorKind;

using testing::httpServer;
using testing::httpsServer;

class HttpClientTest : public ::testing::Test {
protected:
    // Runs once before the first test. The test root is made trusted before the pool is fetched
    // and handed to the client.
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        setDefaultRoots(certs::Pool());
    }
};

TEST_F(HttpClientTest, HttpsRequestTrustedThroughTheSystemStoreSucceeds) {
    auto server = httpsServer(true);
    server->routes().Get("/hello", [](const httplib::Request &request, httplib::Response &response) {
        response.set_content("hi " + request.get_param_value("who"), "text/plain");
        response.set_header("X-Test", "yes");
    });
    // Tried by address and by name, so the certificate has to hold for both.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const auto got = Client().get(Context(), server->url("https", "/hello?who=tablet", host));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, "hi tablet");
        // Set as "X-Test" and asked for in lower case, since header names are compared without
        // regard to case.
        EXPECT_EQ(got->header("x-test"), "yes");
    }
}

TEST_F(HttpClientTest, AnotherRootFailsWithTheCertificateError) {
    auto server = httpsServer(false);
    std::atomic<int> served{0};
    server->routes().Get("/", [&](const httplib::Request &, httplib::Response &response) {
        ++served;
        response.set_content("should not be seen", "text/plain");
    });
    // The key in the query is a marker that must not turn up in the error message.
    const auto got = Client().get(Context(), server->url("https", "/?key=secret-api-key"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::Tls);
    const auto &message = got.error().message();
    EXPECT_NE(message.find("certificate verify failed: unable to get local issuer certificate"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("secret-api-key"), std::string::npos) << "the query leaked into the error: " << message;
    // The handler never ran: the handshake failed before any request was sent.
    EXPECT_EQ(served, 0);
}

TEST_F(HttpClientTest, AStalledServerEndsAtTheDeadline) {
    auto server = httpsServer(true);
    server->routes().Get("/slow", [&](const httplib::Request &, httplib::Response &response) {
        // The handler blocks here, so no answer comes and only the 300 ms deadline can end the
        // request.
        server->gate.hold();
        response.set_content("late", "text/plain");
    });
    Limits limits;
    limits.timeout = 300ms;
    const auto got = Client(limits).get(Context(), server->url("https", "/slow"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::Timeout);
    EXPECT_NE(got.error().message().find("i/o timeout"), std::string::npos) << got.error().message();

    // The same deadline, now carried by the context instead of the limits, must give the same kind
    // of error.
    const auto contextDeadline = Client().get(Context().withTimeout(300ms), server->url("https", "/slow"));
    ASSERT_FALSE(contextDeadline);
    EXPECT_EQ(contextDeadline.error().kind(), ErrorKind::Timeout) << contextDeadline.error().message();
}

TEST_F(HttpClientTest, AStalledServerEndsOnCancel) {
    auto server = httpsServer(true);
    server->routes().Get("/slow", [&](const httplib::Request &, httplib::Response &response) {
        server->gate.hold();
        response.set_content("late", "text/plain");
    });
    const Context context = Context().withCancel();
    std::thread canceler([&] {
        // The cancel waits until the handler holds the request, so it strikes while the client
        // waits for the answer and not while it is still connecting.
        server->gate.waitForHeld(30s);
        context.cancel();
    });
    const auto got = Client().get(context, server->url("https", "/slow"));
    // Joined before an assertion can leave the test, as a thread must not be destroyed while
    // joinable.
    canceler.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::Canceled) << got.error().message();
}

TEST_F(HttpClientTest, ARefusedConnectionSaysSo) {
    auto server = httpServer();
    // Read while the server still exists; once it is gone, a connection to this port is refused
    // instead of being left unanswered.
    const int port = server->port();
    server.reset();  // nothing listens there any more
    const auto got = Client().get(Context(), "http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("Connection refused"), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().kind(), ErrorKind::Network);
}

TEST_F(HttpClientTest, RedirectsAreFollowedHopByHop) {
    auto server = httpServer();
    // The starting text tells a handler that never ran from one that found no such header, which
    // stores an empty string.
    std::string seenAuthorization = "(none)";
    std::string seenMethod;
    server->routes().Get("/start", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("/middle", 302);
    });
    server->routes().Get("/middle", [&](const httplib::Request &, httplib::Response &response) {
        // The same server under another host name. The client compares the names, so this hop
        // drops the credentials, while the one from /start to /middle keeps them.
        response.set_redirect(server->url("http", "/end", "localhost"), 307);
    });
    server->routes().Get("/end", [&](const httplib::Request &request, httplib::Response &response) {
        seenAuthorization = request.get_header_value("Authorization");
        response.set_content("arrived", "text/plain");
    });
    server->routes().Post("/form", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("/result", 303);
    });
    // Registered for GET only, so the POST to /form must have turned into a GET to arrive here.
    server->routes().Get("/result", [&](const httplib::Request &request, httplib::Response &response) {
        seenMethod = request.method;
        response.set_content("done", "text/plain");
    });
    server->routes().Get("/loop", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("/loop", 302);
    });

    const auto got =
        Client().get(Context(), server->url("http", "/start"), {{"Authorization", "Bearer only-for-127.0.0.1"}});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, "arrived");
    // The response carries the URL of the last hop, not the one asked for.
    EXPECT_EQ(got->url, server->url("http", "/end", "localhost"));
    EXPECT_EQ(seenAuthorization, "") << "credentials followed a redirect to another host";

    const auto posted = Client().send(Context(), Request{"POST", server->url("http", "/form"), {}, "a=1"});
    ASSERT_TRUE(posted) << posted.error().message();
    EXPECT_EQ(posted->body, "done");
    EXPECT_EQ(seenMethod, "GET");

    const auto looping = Client().get(Context(), server->url("http", "/loop"));
    ASSERT_FALSE(looping);
    // Ten redirects are followed under the default limits, so /loop is requested eleven times
    // before the client gives up.
    EXPECT_NE(looping.error().message().find("stopped after 10 redirects"), std::string::npos);
}

TEST_F(HttpClientTest, ABadRedirectLocationIsShownWithoutItsQuery) {
    auto server = httpServer();
    server->routes().Get("/start", [&](const httplib::Request &, httplib::Response &response) {
        response.status = 302;
        // The blank in the host name makes the location invalid, and its query holds a second
        // marker.
        response.set_header("Location", "http://exa mple.test/next?token=secret-redirect-token#frag");
    });
    const auto got = Client().get(Context(), server->url("http", "/start?key=secret-api-key"));
    ASSERT_FALSE(got);
    const auto &message = got.error().message();
    // The location is quoted up to its path, and neither its query nor that of the requested URL
    // may appear.
    EXPECT_NE(message.find("bad redirect location \"http://exa mple.test/next\""), std::string::npos) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << "a query leaked into the error: " << message;
}

TEST_F(HttpClientTest, BodiesStreamAndLimitsHold) {
    auto server = httpServer();
    const std::string big(300000, 'x');
    server->routes().Get("/big", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(big, "application/octet-stream");
    });
    std::size_t total = 0;
    int pieces = 0;
    long status = 0;
    // With a sink the body is handed over piece by piece and stays out of the returned response.
    // The head that comes with a piece already has the status.
    const auto streamed = Client().stream(Context(), Request{"GET", server->url("http", "/big"), {}, {}},
                                          [&](const Response &head, std::string_view piece) {
                                              status = head.status;
                                              total += piece.size();
                                              ++pieces;
                                              return true;
                                          });
    ASSERT_TRUE(streamed) << streamed.error().message();
    EXPECT_TRUE(streamed->body.empty());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(total, big.size());
    EXPECT_GT(pieces, 1);

    Limits small;
    // The limit is inclusive: 299999 rejects the body of 300000 bytes, and exactly 300000 lets it
    // through.
    small.maxBodyBytes = big.size() - 1;
    const auto capped = Client(small).get(Context(), server->url("http", "/big"));
    ASSERT_FALSE(capped);
    EXPECT_NE(capped.error().message().find("larger than"), std::string::npos) << capped.error().message();
    small.maxBodyBytes = big.size();
    EXPECT_TRUE(Client(small).get(Context(), server->url("http", "/big")));

    // A sink that returns false ends the transfer, and the caller gets an error instead of a
    // shortened body.
    const auto stopped = Client().stream(Context(), Request{"GET", server->url("http", "/big"), {}, {}},
                                         [](const Response &, std::string_view) { return false; });
    EXPECT_FALSE(stopped);
}

TEST_F(HttpClientTest, EveryAddressPassesTheCheckBeforeConnecting) {
    auto server = httpServer();
    std::atomic<int> served{0};
    server->routes().Get("/", [&](const httplib::Request &, httplib::Response &response) {
        ++served;
        response.set_content("ok", "text/plain");
    });
    server->routes().Get("/away", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect(server->url("http", "/", "localhost"), 302);
    });
    Limits limits;
    std::vector<std::string> checked;
    // Refuses every address and records it. A single entry at the end means that the first request
    // stopped here, so the redirect to localhost was never received.
    limits.checkAddress = [&](const netaddr::IpAddress &ip) -> base::Result<void> {
        checked.push_back(ip.text());
        return base::Error::other("web picture: " + ip.text() + " is not a public address");
    };
    const auto got = Client(limits).get(Context(), server->url("http", "/away"));
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("is not a public address"), std::string::npos) << got.error().message();
    EXPECT_EQ(served, 0);
    EXPECT_EQ(checked, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(HttpClientTest, NamesAreResolvedByTheProcessResolver) {
    auto server = httpServer();
    server->routes().Get("/", [&](const httplib::Request &request, httplib::Response &response) {
        response.set_content("host " + request.get_header_value("Host"), "text/plain");
    });
    dnsfix::testing::FakeNameServer names(dnsfix::testing::FakeNameServer::Mode::Answer);
    names.addA("mail.example.test", "127.0.0.1");
    dnsfix::DeadTable table;
    dnsfix::setResolver(dnsfix::makeStubResolver({names.address()}, table));
    const auto got = Client().get(Context(), server->url("http", "/", "mail.example.test"));
    const auto missing = Client().get(Context(), server->url("http", "/", "nosuch.example.test"));
    // Taken out before the assertions, because the resolver refers to the local table and must not
    // stay in force once a failing ASSERT has left the test.
    dnsfix::setResolver(nullptr);
    ASSERT_TRUE(got) << got.error().message();
    // The Host header keeps the name asked for, although the connection goes to the address that
    // the fake server gave.
    EXPECT_EQ(got->body, "host mail.example.test:" + std::to_string(server->port()));
    ASSERT_FALSE(missing);
    // The look-up failure may be wrapped in other errors, so it is searched for by kind; it must
    // name the host that was not found.
    const auto *lookup = missing.error().find(ErrorKind::Dns);
    ASSERT_NE(lookup, nullptr) << missing.error().message();
    EXPECT_EQ(lookup->dnsName(), "nosuch.example.test");
}

TEST_F(HttpClientTest, DefaultRootsChangeOnlyTheRootsOfTheStandardTransport) {
    // Remembered so that the last line can put it back, since clients made without a transport use
    // the default one.
    const auto original = defaultTransport();
    auto standard = std::make_shared<CurlTransport>();
    // Starts with no roots but with a minimum version, which shows that the roots are filled in
    // while the version stays.
    standard->setTls(TlsSettings{nullptr, CURL_SSLVERSION_TLSv1_3});
    setDefaultTransport(standard);
    setDefaultRoots(certs::Pool());
    ASSERT_TRUE(standard->tls());
    EXPECT_EQ(standard->tls()->roots, certs::Pool());
    EXPECT_EQ(standard->tls()->minVersion, CURL_SSLVERSION_TLSv1_3);

    // A transport that has no TLS settings yet must be given some, with the roots in them.
    auto bare = std::make_shared<CurlTransport>();
    setDefaultTransport(bare);
    setDefaultRoots(certs::Pool());
    ASSERT_TRUE(bare->tls());
    EXPECT_EQ(bare->tls()->roots, certs::Pool());

    // Another kind of transport is left alone.
    struct Recorder : CurlTransport {};
    // Recorder adds nothing to CurlTransport, so being derived from it is not enough to receive
    // the roots.
    auto replaced = std::make_shared<Recorder>();
    setDefaultTransport(replaced);
    setDefaultRoots(certs::Pool());
    EXPECT_FALSE(replaced->tls());
    setDefaultTransport(original);
}

}  // namespace
}  // namespace vesk::http
