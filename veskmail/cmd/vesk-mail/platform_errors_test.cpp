// Errors of the engine's own network and TLS code, against real loopback
// peers, reach the right sentences.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/refusing_port.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/friendly.h"
#include "veskmail/net/dialer.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/net/testkit/tls_test_server.h"

namespace vesk::mail {
namespace {

using namespace std::chrono_literals;
using base::Context;
using net::testing::TlsTestServer;

// Makes real TLS dials to loopback peers that refuse the connection, show an untrusted certificate
// or stay silent, and compares what friendly() makes of the resulting errors with the exact
// sentence. The fixture supplies the test certificates and one dialer; each test starts its own
// peer and takes the error from the failed dial or read. Where the sentence quotes the technical
// message, the expected text is built from the same error, so the system's own wording may vary.
class PlatformErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { net::testing::trustTestRoot(); }
    const net::testing::TestPki &pki = net::testing::testPki();
    const net::Dialer dialer{5000ms, 0ms};
};

// Shared by the read and the handshake test: both kinds of time-out must end in the same sentence.
const std::string kTimeoutSentence = "The mail server didn't answer in time. Try again, or check Wi-Fi.";

TEST_F(PlatformErrors, AClosedPortIsARefusedConnection) {
    const vesk::testing::RefusingPort refusing(vesk::testing::RefusingPort::Kind::Tcp);
    auto conn = net::dialTls(Context(), dialer, refusing.address(), net::TlsConfig{certs::Pool(), ""});
    ASSERT_FALSE(conn);
    base::Error error = conn.error().wrap("imap");
    EXPECT_EQ(friendly(error),
              "The mail server refused the connection (" + error.message() + "). The server settings may be wrong.");
}

TEST_F(PlatformErrors, AnUntrustedRootFailsTheCertificateCheck) {
    TlsTestServer server(pki.otherCert, pki.otherKey, TlsTestServer::Mode::Echo);
    auto stream = net::dialTls(Context(), dialer, server.address(), net::TlsConfig{certs::Pool(), ""});
    ASSERT_FALSE(stream);
    EXPECT_EQ(friendly(stream.error()), "The mail server's security certificate couldn't be checked (" +
                                            stream.error().message() + "). Is the tablet's date and time right?");
}

TEST_F(PlatformErrors, ASilentServerRunsIntoAShortDeadline) {
    TlsTestServer server(pki.serverCert, pki.serverKey, TlsTestServer::Mode::Silent);
    auto stream = net::dialTls(Context(), dialer, server.address(), net::TlsConfig{certs::Pool(), ""});
    // The handshake has to succeed first, so that the time-out below can only come from the read.
    ASSERT_TRUE(stream) << stream.error().message();
    ASSERT_TRUE((*stream)->write("a1 NOOP\r\n"));
    (*stream)->setReadDeadline(net::Clock::now() + 150ms);
    char buffer[16];
    auto got = (*stream)->read(buffer, sizeof buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(friendly(got.error().wrap("imap greeting")), kTimeoutSentence);
}

TEST_F(PlatformErrors, AHandshakeNobodyAnswersEndsWithTheContextsDeadline) {
    // A plain listener: the kernel accepts, nobody ever speaks TLS.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and bind picks a free one; getsockname below writes the chosen
    // port back into this struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // 150 ms is far below the dialer's 5000 ms, so the context's deadline is what ends the dial.
    // The listener stays open until then, since closing it earlier would give a different error.
    auto stream = net::dialTls(Context().withTimeout(150ms), dialer, target, net::TlsConfig{certs::Pool(), ""});
    ::close(listener);
    ASSERT_FALSE(stream);
    EXPECT_EQ(friendly(stream.error()), kTimeoutSentence) << stream.error().message();
}

}  // namespace
}  // namespace vesk::mail
