/*
 * Checks delivery from end to end and the SMTP dialogue line by line. The Delivery tests call
 * SendVia against one real sink server that the whole suite shares, then ask the sink which
 * messages and sign-ins it recorded. The Session tests drive Client and session over a socket pair
 * whose other end plays fixed replies from a thread, for server behaviour the sink isn't asked to
 * show. SilentServer covers the remaining case, a server that never speaks.
 */
#include "veskmail/mailout/smtp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/test_support.h"
#include "veskmail/certs/certs.h"
#include "veskmail/mailout/session.h"
#include "veskmail/mailout/testing/smtp_sink.h"
#include "veskmail/msg/date.h"
#include "veskmail/net/tcp_conn.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mailout {
namespace {

using namespace std::chrono_literals;
using testing::SmtpSink;

X509_STORE *testRoots() {
    // Built on first use and kept for the rest of the process, as every test that trusts the test
    // root passes this same pointer.
    static X509_STORE *store = [] {
        X509_STORE *s = X509_STORE_new();
        certs::addPemCertificates(s, vesk::testing::readFile(net::testing::testPki().rootFile));
        return s;
    }();
    return store;
}

// One sink for all tests of the suite.
class Delivery : public ::testing::Test {
protected:
    // Records pile up in the shared sink from test to test, so tests compare counts with those
    // taken at their start rather than with fixed numbers.
    static void SetUpTestSuite() { sink_ = new SmtpSink(); }
    static void TearDownTestSuite() {
        delete sink_;
        sink_ = nullptr;
    }
    static SmtpSink &sink() { return *sink_; }

private:
    static SmtpSink *sink_;
};
SmtpSink *Delivery::sink_ = nullptr;

// The text between the first before and the next after. It is empty when before is missing; when
// after is missing, the count passed to substr is larger than what is left, so the rest of the
// text comes back.
std::string between(const std::string &text, const std::string &before, const std::string &after) {
    const auto start = text.find(before);
    if (start == std::string::npos)
        return {};
    const auto end = text.find(after, start + before.size());
    return text.substr(start + before.size(), end - start - before.size());
}

// Turns pairs of hex digits into bytes, "4a6f" into "Jo". A last unpaired digit is dropped, and a
// pair that doesn't start with a hex digit makes stoi throw.
std::string unhex(const std::string &digits) {
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// Build again with the date, Message-ID and boundary the delivered copy
// drew, so the two can be compared byte for byte.
std::string rebuild(const Mail &mail, const std::string &delivered) {
    // The search includes the line break before the header name, so that "Date: " inside another
    // line can't match.
    const auto date = msg::internal::parseDate(between(delivered, "\r\nDate: ", "\r\n"));
    EXPECT_TRUE(date);
    // The order matters: Build is handed these bytes draw by draw, so it has to ask for the
    // Message-ID first and the boundary second.
    std::vector<std::string> draws = {unhex(between(delivered, "Message-ID: <", ".")),
                                      unhex(between(delivered, "boundary=\"vesk-", "\""))};
    std::size_t next = 0;
    return Build(mail, date.value_or(base::Time()), [&](std::size_t count) {
        // Draws beyond the two known ones yield zero bytes. Resizing gives Build exactly the count
        // it asked for, even if the text found was too short or too long.
        std::string bytes = next < draws.size() ? draws[next++] : "";
        bytes.resize(count, '\0');
        return bytes;
    });
}

Credentials good() { return {SmtpSink::kUser, SmtpSink::kPassword, false}; }

// A mail full of awkward content: a non-ASCII subject, a text line that starts with a dot, a line
// of 100 characters, binary image bytes and an attachment with lines made of dots. A line holding
// a lone dot would end the DATA phase early if it went out raw and unstuffed.
Mail sample(const std::string &to) {
    return {.from = SmtpSink::kUser,
            .to = to,
            .subject = "Réunion demain",
            .text = "Line one\n.leading dot\n" + std::string(100, 'x'),
            .handwriting = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(80, '\0'),
            .files = {{"notes.txt", "text/plain", ".\r\n..\r\n"}}};
}

TEST_F(Delivery, DeliversTheBuiltMessage) {
    struct Case {
        const char *server;
        bool startTls;
    } cases[] = {{"implicit", false}, {"starttls", true}};
    for (const auto &c : cases) {
        const auto before = sink().received().size();
        // The recipients are separated once by a comma and once by a semicolon, and both have to
        // split the list into the three addresses expected below.
        const Mail mail = sample("bob@example.test, cy@example.test;dee@example.test");
        const int port = c.startTls ? sink().startTlsPort() : sink().implicitTlsPort();
        auto sent = SendVia(base::Context(), {"127.0.0.1", port, c.startTls}, good(), testRoots(), &mail);
        ASSERT_TRUE(sent) << c.server << ": " << sent.error().message();
        const auto received = sink().received();
        ASSERT_EQ(received.size(), before + 1) << c.server;
        const auto &got = received.back();
        EXPECT_EQ(got.server, c.server);
        EXPECT_EQ(got.from, SmtpSink::kUser);
        EXPECT_EQ(got.to, (std::vector<std::string>{"bob@example.test", "cy@example.test", "dee@example.test"}));
        EXPECT_EQ(got.mailOptions, (std::vector<std::string>{"BODY=8BITMIME", "SMTPUTF8"}));
        // Comparing all bytes shows that dot-stuffing was undone exactly and that nothing was
        // changed, added or lost on the way.
        EXPECT_EQ(got.data, rebuild(mail, got.data)) << c.server;
    }
}

TEST_F(Delivery, SignInOnlySendsNothing) {
    const auto before = sink().received().size();
    const auto signIns = sink().signIns().size();
    for (const bool startTls : {false, true}) {
        const int port = startTls ? sink().startTlsPort() : sink().implicitTlsPort();
        auto checked = SendVia(base::Context(), {"127.0.0.1", port, startTls}, good(), testRoots(), nullptr);
        EXPECT_TRUE(checked) << checked.error().message();
    }
    EXPECT_EQ(sink().received().size(), before);
    // One sign-in for each of the two connection modes, though no message came in.
    EXPECT_EQ(sink().signIns().size(), signIns + 2);
}

TEST_F(Delivery, Refusals) {
    // The first recipient is fine and only the second is refused, yet nothing may be delivered:
    // one bad address stops the whole mail. Here a space separates the addresses.
    const Mail toRejected = sample("bob@example.test reject@example.test");
    // Only separators, so the list of recipients comes out empty.
    const Mail toNobody = sample(" ; ");
    struct Case {
        const char *name;
        Credentials credentials;
        const Mail *mail;
        const char *error;
    } cases[] = {
        {"wrong password", {SmtpSink::kUser, "wrong", false}, nullptr,
         "sign-in refused (535 5.7.8 Authentication credentials invalid)"},
        {"wrong token", {SmtpSink::kUser, "expired", true}, nullptr,
         "sign-in refused (535 5.7.8 Authentication credentials invalid)"},
        {"recipient refused", good(), &toRejected,
         "the server would not accept reject@example.test (550 5.1.1 no such mailbox here)"},
        {"no recipient", good(), &toNobody, "no address to send to"},
    };
    for (const auto &c : cases) {
        const auto before = sink().received().size();
        auto sent = SendVia(base::Context(), {"127.0.0.1", sink().startTlsPort(), true}, c.credentials, testRoots(),
                            c.mail);
        ASSERT_FALSE(sent) << c.name;
        EXPECT_EQ(sent.error().message(), c.error) << c.name;
        EXPECT_EQ(sink().received().size(), before) << c.name;
    }
}

TEST_F(Delivery, AccessTokenSignsIn) {
    const Mail mail = sample("bob@example.test");
    auto sent = SendVia(base::Context(), {"127.0.0.1", sink().implicitTlsPort(), false},
                        {SmtpSink::kUser, SmtpSink::kToken, true}, testRoots(), &mail);
    ASSERT_TRUE(sent) << sent.error().message();
    // The attempt just made is the last line of the log, which names the server, the mechanism and
    // the user.
    EXPECT_EQ(sink().signIns().back(), std::string("implicit XOAUTH2 ") + SmtpSink::kUser);
}

TEST_F(Delivery, StartTlsNotOfferedSendsNoCredentials) {
    const Mail mail = sample("bob@example.test");
    auto sent = SendVia(base::Context(), {"127.0.0.1", sink().plainPort(), true}, good(), testRoots(), &mail);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "the server doesn't offer encryption (STARTTLS)");
    // Log lines begin with the server's name, and rfind with position 0 matches only there. A line
    // such as "implicit PLAIN ..." therefore passes, while one from the plain port fails the test.
    for (const auto &line : sink().signIns())
        EXPECT_NE(line.rfind("plain ", 0), 0u) << line;
}

TEST_F(Delivery, UntrustedCertificateFailsBeforeSignIn) {
    X509_STORE *other = X509_STORE_new();
    certs::addPemCertificates(other, vesk::testing::readFile(net::testing::testPki().otherRootFile));
    const auto signIns = sink().signIns().size();
    for (const bool startTls : {false, true}) {
        const int port = startTls ? sink().startTlsPort() : sink().implicitTlsPort();
        // By name: a session cached for 127.0.0.1 would skip the check.
        auto sent = SendVia(base::Context(), {"localhost", port, startTls}, good(), other, nullptr);
        ASSERT_FALSE(sent);
        // The failure has to come from the TLS layer; a refused connection or sign-in would also
        // leave sent empty-handed but prove nothing about the certificate.
        EXPECT_TRUE(sent.error().is(base::ErrorKind::Tls)) << sent.error().message();
    }
    EXPECT_EQ(sink().signIns().size(), signIns);
    X509_STORE_free(other);
}

// A server that accepts and then says nothing.
struct SilentServer {
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // There is no accept call: the kernel completes connections in the backlog by itself, so
        // the client connects and then waits for a greeting that never comes.
        listen(fd, 4);
        socklen_t length = sizeof address;
        // The address was bound with port 0, which lets the kernel pick a free port; this reads
        // back which one it chose.
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd); }
    int fd;
    int port;
};

TEST_F(Delivery, CancelBreaksOffAWaitingDialogue) {
    SilentServer server;
    const base::Context context = base::Context().withCancel();
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        context.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto sent = SendVia(context, {"127.0.0.1", server.port, true}, good(), testRoots(), nullptr);
    // Joined before the first assertion, since a failed ASSERT returns at once and destroying a
    // thread that is still joinable ends the program.
    canceller.join();
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().is(base::ErrorKind::Canceled)) << sent.error().message();
    // Far below the 90 s dialogue timeout, so passing shows that the cancellation ended the wait
    // and not the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// A scripted server on one end of a socket pair.
class Script {
public:
    Script(std::vector<std::pair<std::string, std::string>> steps) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
        client_ = std::make_unique<net::TcpConn>(fds[0]);
        server_ = fds[1];
        // Started last, because play uses server_ as soon as it runs.
        thread_ = std::thread([this, steps = std::move(steps)] { play(steps); });
    }
    // Covers a test that stopped at a failed ASSERT before finish. The client's end is still open
    // during the join, so it is the poll timeout in play that lets the thread end.
    ~Script() {
        if (thread_.joinable())
            thread_.join();
        close(server_);
    }
    net::TcpConn &conn() { return *client_; }
    // The lines the client sent, as far as the script expected them.
    std::vector<std::string> finish() {
        // The thread alone writes heard_, so joining first makes it readable without a lock. A
        // second call would throw, as the thread can be joined only once.
        thread_.join();
        return heard_;
    }

private:
    // Runs the steps in order. A step with an empty first string sends its reply at once, as for
    // the greeting; any other step first takes one line from the client. That line is recorded,
    // not compared with the step's text, so checking it is up to the test.
    void play(const std::vector<std::pair<std::string, std::string>> &steps) {
        std::string buffer;
        for (const auto &[expect, reply] : steps) {
            if (!expect.empty()) {
                while (buffer.find("\r\n") == std::string::npos) {
                    char chunk[512];
                    pollfd p{server_, POLLIN, 0};
                    // Gives up after 5 s without input, so a client that sends less than the
                    // script expects can't hang the test.
                    if (poll(&p, 1, 5000) <= 0)
                        return;
                    const auto n = read(server_, chunk, sizeof chunk);
                    if (n <= 0)
                        return;
                    buffer.append(chunk, std::size_t(n));
                }
                const auto end = buffer.find("\r\n");
                heard_.push_back(buffer.substr(0, end));
                // What follows the line break stays in the buffer for the next step, as one read
                // may bring several lines.
                buffer.erase(0, end + 2);
            }
            if (!reply.empty())
                (void)!write(server_, reply.data(), reply.size());
        }
    }
    std::vector<std::string> heard_;
    std::unique_ptr<net::TcpConn> client_;
    int server_;
    std::thread thread_;
};

// PLAIN has nothing to say to a challenge, so the client must call the exchange off with "*", take
// the server's 501 and still leave with QUIT. The error names the unexpected challenge, not the
// 501.
TEST(Session, PlainChallengeIsCancelled) {
    std::vector<std::string> heard;
    {
        Script script({{"", "220 hi\r\n"},
                       {"EHLO", "250-hi\r\n250 AUTH PLAIN\r\n"},
                       {"AUTH", "334 c29tZXRoaW5n\r\n"},
                       {"*", "501 cancelled\r\n"},
                       {"QUIT", "221 bye\r\n"}});
        Client client(script.conn());
        ASSERT_TRUE(client.greeting());
        ASSERT_TRUE(client.hello());
        auto mechanism = plain("u", "p");
        auto result = session(client, *mechanism, nullptr, base::Time::now());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "sign-in refused (unexpected challenge from the mail server)");
        heard = script.finish();
    }
    // Five steps but four lines, as the greeting step waits for none.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[1], "AUTH PLAIN AHUAcA==");
    EXPECT_EQ(heard[2], "*");
    EXPECT_EQ(heard[3], "QUIT");
}

// Covers two fallbacks at once: HELO after a refused EHLO, and a challenge that carries the
// token's failure. The error reported has to be the final 535, not the challenge before it.
TEST(Session, XOAuth2ChallengeGetsAnEmptyAnswer) {
    std::vector<std::string> heard;
    {
        Script script({{"", "220 hi\r\n"},
                       {"EHLO", "500 no\r\n"},
                       {"HELO", "250 hi\r\n"},
                       {"AUTH", "334 eyJzdGF0dXMiOiI0MDEifQ==\r\n"},
                       {"", "535 5.7.8 token rejected\r\n"}});
        Client client(script.conn());
        ASSERT_TRUE(client.greeting());
        ASSERT_TRUE(client.hello());
        auto mechanism = xoauth2("u@x", "tok");
        auto result = session(client, *mechanism, nullptr, base::Time::now());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "sign-in refused (535 5.7.8 token rejected)");
        heard = script.finish();
    }
    // The 535 goes out right behind the 334 without a read in between, so the recorded lines end
    // with AUTH.
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[1], "HELO localhost");
    EXPECT_EQ(heard[2], "AUTH XOAUTH2 dXNlcj11QHgBYXV0aD1CZWFyZXIgdG9rAQE=");
}

}  // namespace
}  // namespace vesk::mailout
