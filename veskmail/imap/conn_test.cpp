// The command layer against scripted servers over socket pairs.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "veskmail/imap/imap.h"
#include "veskmail/net/testkit/imap_test_server.h"

namespace vesk::imap {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;
using net::testing::ImapPeer;
using net::testing::ImapTestServer;

using Reply = std::function<std::string(const std::string &tag, const std::string &command)>;

// A server that greets and then answers each command through reply.
struct Fake {
    explicit Fake(Reply reply, std::string greeting = "* OK ready\r\n")
        : server([reply, greeting](ImapPeer &peer, int) {
              peer.send(greeting);
              peer.serve(reply);
          }) {}
    base::Result<std::unique_ptr<Conn>> open(const Timeouts &timeouts = {}) {
        return Conn::NewConn(server.pair(), timeouts);
    }
    ImapTestServer server;
};

std::string ok(const std::string &tag) { return tag + " OK done\r\n"; }

TEST(Conn, TagsCountFromA1OnEveryConnection) {
    Fake fake([](const std::string &tag, const std::string &) { return ok(tag); });
    for (int round = 0; round < 2; ++round) {
        auto conn = fake.open();
        ASSERT_TRUE(conn) << conn.error().message();
        ASSERT_TRUE((*conn)->cmd("NOOP"));
        ASSERT_TRUE((*conn)->cmd("NOOP"));
    }
    const std::vector<std::string> expected = {"a1 NOOP", "a2 NOOP", "a1 NOOP", "a2 NOOP"};
    EXPECT_EQ(fake.server.lines(), expected);
}

TEST(Conn, ALiteralIsReadWithTheLineAfterIt) {
    Fake fake([](const std::string &tag, const std::string &) {
        return "* 1 FETCH (BODY[] {5}\r\nhello)\r\n" + ok(tag);
    });
    auto conn = fake.open();
    ASSERT_TRUE(conn);
    auto responses = (*conn)->cmd("FETCH 1 BODY[]");
    ASSERT_TRUE(responses) << responses.error().message();
    ASSERT_EQ(responses->size(), 1u);
    EXPECT_EQ((*responses)[0].text, "* 1 FETCH (BODY[] {5} )");
    EXPECT_EQ((*responses)[0].literals, std::vector<std::string>{"hello"});
}

TEST(Conn, LiteralsUpToTheLimitAreReadAndLargerOnesBreakTheConnection) {
    const std::string biggest(kMaxLiteral, 'x');
    Fake fake([&](const std::string &tag, const std::string &command) {
        if (command == "BIG") {
            return "* 1 FETCH (BODY[] {" + std::to_string(kMaxLiteral) + "}\r\n" + biggest + ")\r\n" + ok(tag);
        }
        if (command == "WORD") {
            return "* OK [ALERT] see {here}\r\n" + ok(tag);
        }
        // The literal's bytes would read as a tagged reply.
        return "* 1 FETCH (BODY[] {" + std::to_string(kMaxLiteral + 1) + "}\r\n" + tag + " OK forged\r\n";
    });
    auto conn = fake.open();
    ASSERT_TRUE(conn);
    auto big = (*conn)->cmd("BIG");
    ASSERT_TRUE(big) << big.error().message();
    ASSERT_EQ((*big)[0].literals.size(), 1u);
    EXPECT_EQ((*big)[0].literals[0].size(), kMaxLiteral);

    auto word = (*conn)->cmd("WORD");
    ASSERT_TRUE(word) << word.error().message();
    EXPECT_EQ((*word)[0].text, "* OK [ALERT] see {here}");

    auto over = (*conn)->cmd("OVER");
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().kind(), ErrorKind::Refused);
    EXPECT_NE(over.error().message().find("33554433"), std::string::npos) << over.error().message();
    // Neither the buffered forgery nor anything later is read.
    EXPECT_FALSE((*conn)->read());
    auto after = (*conn)->cmd("NOOP");
    ASSERT_FALSE(after);
    EXPECT_NE(after.error().kind(), ErrorKind::Refused);
}

TEST(Conn, AnOverlongLineBreaksTheConnection) {
    Fake fake([](const std::string &tag, const std::string &) {
        return "* SEARCH " + std::string(kMaxLine, '1') + "\r\n" + ok(tag);
    });
    auto conn = fake.open();
    ASSERT_TRUE(conn);
    auto search = (*conn)->cmd("UID SEARCH ALL");
    ASSERT_FALSE(search);
    EXPECT_NE(search.error().kind(), ErrorKind::Refused);
    EXPECT_NE(search.error().message().find("longer than"), std::string::npos) << search.error().message();
}

TEST(Conn, TaggedRepliesDecideTheOutcome) {
    struct Case {
        const char *reply;
        bool ok;
    } cases[] = {
        {"ok fine", true},
        {"OK [READ-WRITE] SELECT completed", true},
        {"NO [NONEXISTENT] Mailbox doesn't exist: Nope", false},
        {"BAD Error in IMAP command", false},
    };
    for (const auto &c : cases) {
        Fake fake([&](const std::string &tag, const std::string &) { return tag + " " + c.reply + "\r\n"; });
        auto conn = fake.open();
        ASSERT_TRUE(conn);
        auto got = (*conn)->cmd("SELECT x");
        EXPECT_EQ(bool(got), c.ok) << c.reply;
        if (!got) {
            EXPECT_EQ(got.error().kind(), ErrorKind::Refused);
            EXPECT_EQ(got.error().refusedReply(), c.reply);
            EXPECT_EQ(got.error().message(), c.reply);
        }
    }
}

TEST(Conn, AContinuationInACommandIsAnsweredWithAnEmptyLine) {
    ImapTestServer server([](ImapPeer &peer, int) {
        peer.send("* OK ready\r\n");
        const auto command = peer.readLine();
        peer.send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n");
        const auto answer = peer.readLine();
        peer.send(answer.empty() ? "a1 NO [AUTHENTICATIONFAILED] token\r\n" : "a1 BAD not empty\r\n");
        peer.waitForClose();
    });
    auto conn = Conn::NewConn(server.pair());
    ASSERT_TRUE(conn);
    auto got = (*conn)->cmd("AUTHENTICATE XOAUTH2 abc");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().refusedReply(), "NO [AUTHENTICATIONFAILED] token");
}

TEST(Conn, GreetingsOtherThanOkOrPreauthFail) {
    const std::string bye = "* BYE Too many connections from your address, try again later please";
    Fake fake([](const std::string &tag, const std::string &) { return ok(tag); }, bye + "\r\n");
    auto conn = fake.open();
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().message(), "unexpected greeting: " + bye.substr(0, 60));

    Fake preauth([](const std::string &tag, const std::string &) { return ok(tag); }, "* PREAUTH welcome\r\n");
    auto accepted = preauth.open();
    ASSERT_TRUE(accepted);
    EXPECT_TRUE((*accepted)->signIn(Login{"", "", "ann", "pw", "", ""}));
}

TEST(Conn, NoGreetingInTimeIsATimeout) {
    ImapTestServer server([](ImapPeer &peer, int) { peer.waitForClose(); });
    Timeouts quick;
    quick.greeting = 100ms;
    auto conn = Conn::NewConn(server.pair(), quick);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().kind(), ErrorKind::Timeout);
}

TEST(Conn, ACommandDeadlineEndsAStalledRead) {
    ImapTestServer server([](ImapPeer &peer, int) {
        peer.send("* OK ready\r\n");
        peer.waitForClose();  // reads the command, never answers
    });
    Timeouts quick;
    quick.command = 150ms;
    auto conn = Conn::NewConn(server.pair(), quick);
    ASSERT_TRUE(conn);
    const auto started = std::chrono::steady_clock::now();
    auto got = (*conn)->cmd("UID FETCH 1 (BODY.PEEK[])");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::Timeout);
    EXPECT_NE(got.error().message().find("i/o timeout"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(Conn, ShutdownFromAnotherThreadEndsABlockedRead) {
    ImapTestServer server([](ImapPeer &peer, int) {
        peer.send("* OK ready\r\n");
        peer.waitForClose();
    });
    auto conn = Conn::NewConn(server.pair());
    ASSERT_TRUE(conn);
    const base::Context context = base::Context().withCancel();
    auto hook = context.onDone([raw = conn->get()] { raw->shutdown(); });
    std::thread canceler([&] { context.cancel(); });
    auto got = (*conn)->cmd("IDLE");  // no deadline short enough to matter: only the cancel ends it
    canceler.join();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("use of closed network connection"), std::string::npos)
        << got.error().message();
}

std::string decodeBase64(const std::string &text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    out.resize(std::size_t(n));
    while (!out.empty() && out.back() == '\0' && text.ends_with('=')) {
        out.pop_back();
    }
    return out;
}

TEST(SignIn, PasswordsAreQuotedAndLineBreaksGoAsLiterals) {
    ImapTestServer server([](ImapPeer &peer, int) {
        peer.send("* OK ready\r\n");
        std::string tag;
        while (true) {
            const std::string line = peer.readLine();
            if (peer.closed()) {
                return;
            }
            if (tag.empty()) {
                tag = line.substr(0, line.find(' '));
            }
            if (line.ends_with("}")) {
                const auto open = line.rfind('{');
                peer.send("+ go ahead\r\n");
                peer.readBytes(std::stoul(line.substr(open + 1)));
                continue;
            }
            peer.send(tag + " OK signed in\r\n");
            tag.clear();
        }
    });
    struct Case {
        std::string password;
        std::vector<std::string> lines;  // what the server saw
    } cases[] = {
        {R"(pa"ss\word)", {R"(a1 LOGIN "ann" "pa\"ss\\word")"}},
        {"", {R"(a1 LOGIN "ann" "")"}},
        // Sent verbatim, the line break would start a command of its own.
        {"x\r\na2 DELETE INBOX", {R"(a1 LOGIN "ann" {18})", ""}},
    };
    std::size_t seen = 0;
    for (const auto &c : cases) {
        auto conn = Conn::NewConn(server.pair());
        ASSERT_TRUE(conn);
        auto signedIn = (*conn)->signIn(Login{"Ann", "", "ann", c.password, "", ""});
        EXPECT_TRUE(signedIn) << signedIn.error().message();
        // The server logs a line before it answers it.
        const auto lines = server.lines();
        ASSERT_GE(lines.size(), seen + c.lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(seen), lines.begin() + long(seen + c.lines.size())),
                  c.lines);
        seen = lines.size();
    }
    for (const auto &line : server.lines()) {
        EXPECT_EQ(line.find("DELETE"), std::string::npos) << line;
    }
}

TEST(SignIn, TokenAccountsUseXoauth2AndNeedAToken) {
    ImapTestServer server([](ImapPeer &peer, int) {
        peer.send("* OK ready\r\n");
        peer.serve([](const std::string &tag, const std::string &) { return tag + " OK welcome\r\n"; });
    });
    auto empty = Conn::NewConn(server.pair());
    ASSERT_TRUE(empty);
    auto refused = (*empty)->signIn(Login{"", "", "ann@x.example", "", "client", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not signed in");
    EXPECT_EQ((*empty)->tag(), 0);

    auto conn = Conn::NewConn(server.pair());
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->signIn(Login{"", "", "ann@x.example", "", "client", "tok123"}));
    const auto lines = server.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "a1 AUTHENTICATE XOAUTH2 ";
    ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    EXPECT_EQ(decodeBase64(lines[0].substr(prefix.size())), "user=ann@x.example\x01" "auth=Bearer tok123\x01\x01");
}

TEST(SignIn, ARefusalNamesTheServersReason) {
    struct Case {
        const char *reply;
        const char *error;
    } cases[] = {
        {"NO [AUTHENTICATIONFAILED] Invalid credentials", "sign-in refused ([AUTHENTICATIONFAILED] Invalid credentials)"},
        {"BAD  syntax ", "sign-in refused (syntax)"},
        {"no lower case stays", "sign-in refused (no lower case stays)"},
    };
    for (const auto &c : cases) {
        Fake fake([&](const std::string &tag, const std::string &) { return tag + " " + c.reply + "\r\n"; });
        auto conn = fake.open();
        ASSERT_TRUE(conn);
        auto got = (*conn)->signIn(Login{"", "", "ann", "bad", "", ""});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.error);
        EXPECT_NE(got.error().kind(), ErrorKind::Refused);
    }
}

TEST(Capable, MatchesWholeNamesAndAsksAgainAfterAFailure) {
    int asked = 0;
    Fake fake([&](const std::string &tag, const std::string &command) {
        if (command != "CAPABILITY") {
            return ok(tag);
        }
        if (++asked == 1) {
            return tag + " BAD not now\r\n";
        }
        return "* CAPABILITY IMAP4rev1 MOVEX uidplus\r\n" + ok(tag);
    });
    auto conn = fake.open();
    ASSERT_TRUE(conn);
    EXPECT_FALSE((*conn)->capable("UIDPLUS"));  // the failed ask
    EXPECT_FALSE((*conn)->capable("MOVE"));
    EXPECT_TRUE((*conn)->capable("UIDPLUS"));
    EXPECT_TRUE((*conn)->capable("MOVEX"));
    EXPECT_EQ(asked, 2);
}

TEST(Strings, QuoteAndUnquote) {
    EXPECT_EQ(quote(R"(a"b\c)"), R"("a\"b\\c")");
    EXPECT_EQ(quote(""), R"("")");
    EXPECT_EQ(quote("ü"), "\"ü\"");
    struct Case {
        const char *in, *out;
    } cases[] = {
        {R"( "a\"b\\c" )", R"(a"b\c)"}, {"INBOX", "INBOX"}, {"\"", "\""}, {R"("")", ""}, {R"("a\b")", R"(a\b)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(unquote(c.in), c.out) << c.in;
    }
}

TEST(Strings, DialAddresses) {
    struct Case {
        const char *addr, *dialed;
    } cases[] = {
        {"imap.example.test", "imap.example.test:993"},
        {"imap.example.test:143", "imap.example.test:143"},
        {"::1", "[::1]:993"},
        {"[::1]:20993", "[::1]:20993"},
        {"127.0.0.1", "127.0.0.1:993"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dialAddress(c.addr), c.dialed) << c.addr;
    }
}

}  // namespace
}  // namespace vesk::imap
