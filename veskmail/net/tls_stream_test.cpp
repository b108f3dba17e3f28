/*
 * Exercises dialTls, dial and SessionCache, mostly over live connections to a TlsTestServer that
 * each TLS test builds for itself. The server's certificate and mode choose the case: a
 * certificate that verifies or does not, and a peer that echoes or stays silent. Each dial yields
 * a stream or an error, and the tests check the bytes that come back or the error's kind and text.
 * SetUpTestSuite calls trustTestRoot once before the first fixture test, so those tests can pass a
 * default-constructed pool.
 */
#include "veskmail/net/dialer.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/refusing_port.h"
#include "veskmail/certs/certs.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/net/testkit/tls_test_server.h"

namespace vesk::net {
namespace {

using namespace std::chrono_literals;
using base::Context;
using base::ErrorKind;
using testing::TlsTestServer;

class TlsStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::trustTestRoot(); }
    const testing::TestPki &pki = testing::testPki();
    const Dialer dialer{5000ms, 30000ms};
};

// Loops because one read may deliver only part of what was sent. An error or an end of stream
// returns what has arrived so far, which the caller's comparison then reports. The result can be
// longer than want, since each read takes up to 256 bytes.
std::string readAll(Stream &stream, std::size_t want) {
    std::string out;
    char buffer[256];
    while (out.size() < want) {
        auto got = stream.read(buffer, sizeof buffer);
        if (!got || *got == 0) {
            break;
        }
        out.append(buffer, *got);
    }
    return out;
}

TEST_F(TlsStreamTest, TalksToATrustedServer) {
    TlsTestServer server(pki.serverCert, pki.serverKey, TlsTestServer::Mode::Echo);
    // An IP literal and a DNS name are matched against different kinds of certificate entry, so
    // both are dialled.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        auto stream = dialTls(Context(), dialer, std::string(host) + ":" + std::to_string(server.port()),
                              TlsConfig{certs::Pool(), ""});
        ASSERT_TRUE(stream) << stream.error().message();
        ASSERT_TRUE((*stream)->write("a1 CAPABILITY\r\n"));
        // 15 is the full line: 2 for the tag, 1 space, 10 for the command and 2 for CR LF.
        EXPECT_EQ(readAll(**stream, 15), "a1 CAPABILITY\r\n");
    }
}

TEST_F(TlsStreamTest, AnUntrustedServerFailsVerification) {
    TlsTestServer server(pki.otherCert, pki.otherKey, TlsTestServer::Mode::Echo);
    auto stream = dialTls(Context(), dialer, server.address(), TlsConfig{certs::Pool(), ""});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind(), ErrorKind::Tls);
    // The wording is OpenSSL's own and must survive into the message; the kind alone would not
    // tell a bad chain from a bad name.
    EXPECT_NE(stream.error().message().find("certificate verify failed: unable to get local issuer certificate"),
              std::string::npos)
        << stream.error().message();
}

TEST_F(TlsStreamTest, ANameTheCertificateDoesNotCarryFails) {
    TlsTestServer server(pki.serverCert, pki.serverKey, TlsTestServer::Mode::Echo);
    // The certificate is the one the trusted case uses, so only the name given here can make the
    // verification fail.
    auto stream = dialTls(Context(), dialer, server.address(), TlsConfig{certs::Pool(), "imap.example.test"});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind(), ErrorKind::Tls);
    EXPECT_NE(stream.error().message().find("certificate verify failed: hostname mismatch"), std::string::npos)
        << stream.error().message();
}

TEST_F(TlsStreamTest, AReadDeadlineGivesAnIoTimeout) {
    TlsTestServer server(pki.serverCert, pki.serverKey, TlsTestServer::Mode::Silent);
    auto stream = dialTls(Context(), dialer, server.address(), TlsConfig{certs::Pool(), ""});
    ASSERT_TRUE(stream) << stream.error().message();
    ASSERT_TRUE((*stream)->write("a1 NOOP\r\n"));
    (*stream)->setReadDeadline(Clock::now() + 200ms);
    char buffer[16];
    // The handshake has succeeded and the silent server sends no data, so the deadline is what
    // ends this read.
    auto got = (*stream)->read(buffer, sizeof buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::Timeout);
    EXPECT_NE(got.error().message().find("i/o timeout"), std::string::npos) << got.error().message();
}

TEST_F(TlsStreamTest, ShutdownFromAnotherThreadWakesABlockedRead) {
    TlsTestServer server(pki.serverCert, pki.serverKey, TlsTestServer::Mode::Silent);
    const Context context = Context().withCancel();
    auto stream = dialTls(context, dialer, server.address(), TlsConfig{certs::Pool(), ""});
    ASSERT_TRUE(stream) << stream.error().message();
    // The lambda keeps a raw pointer into stream. As hook is declared after stream, it is
    // destroyed before it.
    auto hook = context.onDone([raw = stream->get()] { raw->shutdown(); });
    // No deadline: only the cancel can end this read.
    std::thread canceler([&] { context.cancel(); });
    char buffer[16];
    // The cancel may land before this read starts or while it blocks; both orders must end in the
    // same error.
    auto got = (*stream)->read(buffer, sizeof buffer);
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the process.
    canceler.join();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("use of closed network connection"), std::string::npos)
        << got.error().message();
    // The shutdown is lasting and covers both directions, so a later write fails too.
    EXPECT_FALSE((*stream)->write("more"));
}

TEST_F(TlsStreamTest, SessionsAreResumedFromTheSharedCache) {
    TlsTestServer server(pki.serverCert, pki.serverKey, TlsTestServer::Mode::Echo);
    // The config holds only a pointer to the cache, which is therefore declared ahead of the
    // streams that use it.
    SessionCache cache(16);
    TlsConfig config{certs::Pool(), "", &cache};
    {
        auto first = dialTls(Context(), dialer, server.address(), config);
        ASSERT_TRUE(first) << first.error().message();
        EXPECT_FALSE((*first)->sessionReused());
        // A TLS 1.3 ticket comes with the first data after the handshake.
        ASSERT_TRUE((*first)->write("x"));
        // Reading matters as much as writing here: OpenSSL handles an arriving ticket while it
        // processes incoming records.
        EXPECT_EQ(readAll(**first, 1), "x");
    }
    EXPECT_EQ(cache.size(), 1u);
    auto second = dialTls(Context(), dialer, server.address(), config);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE((*second)->sessionReused());
}

TEST(SessionCache, KeepsTheMostRecentlyUsed) {
    SessionCache cache(2);
    // The test does not free what it puts but frees what get returns: put takes over the
    // reference, and get hands out one that the caller must release.
    cache.put("a:993", SSL_SESSION_new());
    cache.put("b:993", SSL_SESSION_new());
    SSL_SESSION_free(cache.get("a:993"));  // a is now the most recent
    // The third entry exceeds the capacity of 2. By insertion order a would go, by last use b
    // goes, so this tells the two policies apart.
    cache.put("c:993", SSL_SESSION_new());
    EXPECT_EQ(cache.size(), 2u);
    SSL_SESSION *a = cache.get("a:993");
    // EXPECT is enough, because SSL_SESSION_free accepts a null pointer.
    EXPECT_NE(a, nullptr);
    SSL_SESSION_free(a);
    EXPECT_EQ(cache.get("b:993"), nullptr);
}

TEST(Dial, ARefusedPortSaysConnectionRefused) {
    const vesk::testing::RefusingPort refusing(vesk::testing::RefusingPort::Kind::Tcp);
    const std::string target = refusing.address();
    auto conn = dial(Context(), Dialer{2000ms, 0ms}, target);
    ASSERT_FALSE(conn);
    // The whole text is compared, so the target must appear exactly as it was passed in.
    EXPECT_EQ(conn.error().message(), "dial tcp " + target + ": Connection refused");
}

TEST(Dial, ACanceledContextDialsNothing) {
    const Context context = Context().withCancel();
    context.cancel();
    auto conn = dial(context, Dialer{}, "127.0.0.1:9");
    ASSERT_FALSE(conn);
    // The kind must name the cancel; an attempted connection that failed would report something
    // else.
    EXPECT_EQ(conn.error().kind(), ErrorKind::Canceled);
}

}  // namespace
}  // namespace vesk::net
