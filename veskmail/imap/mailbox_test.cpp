// The mailbox operations against scripted servers: the wire forms they
// send, and the Gmail replies that no local server gives.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "veskmail/imap/imap.h"
#include "veskmail/net/testkit/imap_test_server.h"

namespace vesk::imap {
namespace {

using net::testing::ImapPeer;
using net::testing::ImapTestServer;

using Reply = std::function<std::string(const std::string &tag, const std::string &command)>;

// One connection to a scripted server, greeted and ready for mailbox commands. No LOGIN is sent,
// so the list from commands() begins with the first command a test causes.
struct Fake {
    explicit Fake(Reply reply)
        : server([reply](ImapPeer &peer, int) {
              peer.send("* OK ready\r\n");
              peer.serve(reply);
          }) {
        auto opened = Conn::NewConn(server.pair());
        EXPECT_TRUE(opened) << opened.error().message();
        conn = std::move(*opened);
    }
    // Members are built in this order and destroyed in reverse: the server is there before conn
    // opens and outlives it.
    ImapTestServer server;
    std::unique_ptr<Conn> conn;
};

// The two differ only in the host, the second field. It is not dialed here; Latest and Search
// choose the Gmail command forms by it.
const Login kOther{"", "imap.example.test", "", "", "", ""};
const Login kGmail{"", "imap.gmail.com", "", "", "", ""};

// Mailboxes marked \Noselect or \NonExistent and the STATUS line are dropped, labels are decoded,
// and the rows are sorted by kind, then alphabetically. Rows with a special-use flag have kind 2.
// The plain name Sent still gets the role "sent" with kind 1, while a plain Archive gets none.
TEST(Boxes, NamesKindsAndRoles) {
    // Names come quoted, as bare atoms and as a literal. The {11} counts the bytes of With "Quote,
    // 4 + 1 + 6 with the quote mark, and the CRLF after them ends the response. A NIL delimiter is
    // accepted too.
    Fake fake([](const std::string &tag, const std::string &) {
        return std::string("* LIST (\\HasNoChildren \\Sent) \"/\" \"[Gmail]/Sent Mail\"\r\n"
                           "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
                           "* LIST (\\HasNoChildren) \"/\" Sent\r\n"
                           "* LIST (\\HasNoChildren) \"/\" Archive\r\n"
                           "* LIST (\\NonExistent) \"/\" Gone\r\n"
                           "* LIST (\\HasNoChildren) \"/\" {11}\r\nWith \"Quote\r\n"
                           "* LIST (\\HasNoChildren) NIL \"Caf&AOk-\"\r\n"
                           "* LIST (\\HasNoChildren \\Important) \"/\" \"[Gmail]/Important\"\r\n"
                           "* LIST (\\HasNoChildren \\All \\Archive) \"/\" \"Everything\"\r\n"
                           "* LIST (\\HasNoChildren) \"/\" inbox\r\n"
                           "* STATUS whatever\r\n") +
               tag + " OK done\r\n";
    });
    auto boxes = fake.conn->Boxes();
    ASSERT_TRUE(boxes) << boxes.error().message();
    std::vector<std::tuple<std::string, std::string, int, std::string>> got;
    for (const auto &box : *boxes) {
        got.emplace_back(box.name, box.label, box.kind, box.special);
    }
    const std::vector<std::tuple<std::string, std::string, int, std::string>> expected = {
        {"inbox", "Inbox", 0, ""},
        {"Archive", "Archive", 1, ""},
        {"Caf&AOk-", "Café", 1, ""},
        {"Sent", "Sent", 1, "sent"},
        {"With \"Quote", "With \"Quote", 1, ""},
        {"Everything", "Everything", 2, "archive"},
        {"[Gmail]/Important", "Important", 2, ""},
        {"[Gmail]/Sent Mail", "Sent Mail", 2, "sent"},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(fake.server.commands(), std::vector<std::string>{R"(LIST "" "*")"});
}

// A run between & and - holds UTF-16 in modified base64, and "&-" alone is an ampersand. A run
// that does not read, for want of the hyphen or of whole units, comes through unchanged; an
// unpaired surrogate does read, but becomes U+FFFD.
TEST(Strings, ModifiedUtf7) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Entw&APw-rfe", "Entwürfe"},
        {"&AOkA6A-", "éè"},
        {"a&-b", "a&b"},
        {"Tom & Jerry", "Tom & Jerry"},      // no hyphen after the ampersand
        {"&2D3eAQ-", "\xF0\x9F\x98\x81"},    // a surrogate pair
        {"&2D0-", "\xEF\xBF\xBD"},           // an unpaired surrogate
        {"&AOk", "&AOk"},
        {"&A-", "&A-"},                      // one byte: not UTF-16
        {"&***-x", "&***-x"},                // not base64
        {"plain", "plain"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf7(c.in), c.out) << c.in;
    }
}

// Labels that begin with a backslash are left out, except \Important, which loses its backslash.
// Inbox without one is an ordinary label and stays. Quoted labels are unescaped before this
// choice, so "\\Sent" on the wire is dropped as well.
TEST(Strings, GmailLabels) {
    struct Case {
        // The raw strings end at )", so that last parenthesis is not part of the text. The fifth
        // case therefore stops right after Two, which may be cut short and is not returned. An
        // unclosed quote likewise leaves only the labels before it.
        const char *text;
        std::vector<std::string> labels;
    } cases[] = {
        {R"(* 1 FETCH (UID 5 X-GM-LABELS (\Inbox \Important "Work") FLAGS ()))", {"Important", "Work"}},
        {R"(* 1 FETCH (X-GM-LABELS ("\\Sent" Inbox "a \"b\"" "&AOk-t&AOk-")))", {"Inbox", "a \"b\"", "été"}},
        {R"(* 1 FETCH (X-GM-LABELS ()))", {}},
        {R"(* 1 FETCH (X-GM-LABELS (One "unclosed))", {"One"}},
        {R"(* 1 FETCH (X-GM-LABELS (One Two)", {"One"}},
        {R"(* 1 FETCH (UID 1))", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(labels(c.text), c.labels) << c.text;
    }
}

// A server with count messages whose sizes come from size(uid), and whose
// bodies are "body <uid>".
Reply mailboxOf(int count, std::function<std::int64_t(int)> size, std::string extra = "") {
    // Sequence numbers and UIDs are the same here, so the newest message has the UID count. The
    // captures are copies, because the reply outlives this call.
    return [=](const std::string &tag, const std::string &command) {
        std::string out;
        if (command.starts_with("EXAMINE") || command.starts_with("SELECT")) {
            out = fmt::format("* {} EXISTS\r\n* OK [UIDVALIDITY 4294967295] UIDs valid\r\n", count);
        } else if (command.starts_with("FETCH ")) {
            // For "FETCH 71:120 (UID" the space is found at 12, and 12 - 6 = 6 characters give
            // "71:120".
            const auto range = command.substr(6, command.find(' ', 6) - 6);
            const int first = std::stoi(range.substr(0, range.find(':')));
            const int last = std::stoi(range.substr(range.find(':') + 1));
            for (int seq = first; seq <= last; ++seq) {
                const std::string header = fmt::format("Subject: m{}\r\n\r\n", seq);
                // Odd messages are seen and dated " 2", even ones unseen and dated "12", so both
                // forms of the day occur. The tripled braces print a literal's size in one pair:
                // the 15 bytes of message 2's header are announced as {15}.
                out += fmt::format("* {} FETCH (UID {} FLAGS ({}) INTERNALDATE \"{}-Dec-2026 10:04:05 +0100\" "
                                   "RFC822.SIZE {}{} BODY[HEADER.FIELDS (FROM SUBJECT)] {{{}}}\r\n{})\r\n",
                                   seq, seq, seq % 2 ? "\\Seen" : "", seq % 2 ? " 2" : "12", size(seq), extra,
                                   header.size(), header);
            }
        } else if (command.starts_with("UID FETCH ")) {
            const auto list = command.substr(10, command.find(' ', 10) - 10);
            std::size_t at = 0;
            while (at <= list.size()) {
                const auto comma = list.find(',', at);
                // At the last number comma is npos; npos - at still exceeds what is left, and
                // substr stops at the end of the list.
                const int uid = std::stoi(list.substr(at, comma - at));
                const std::string body = fmt::format("body {}", uid);
                out += fmt::format("* {} FETCH (UID {} BODY[] {{{}}}\r\n{})\r\n", uid, uid, body.size(), body);
                if (comma == std::string::npos) {
                    break;
                }
                at = comma + 1;
            }
        }
        return out + tag + " OK done\r\n";
    };
}

// The window of 50 ends at the message count: with 120 messages it starts at 120 - 50 + 1 = 71,
// with 50 or fewer at 1.
TEST(Latest, AsksForTheNewestByPosition) {
    struct Case {
        int count;
        std::string fetch;
    } cases[] = {{3, "FETCH 1:3 "}, {120, "FETCH 71:120 "}, {50, "FETCH 1:50 "}};
    for (const auto &c : cases) {
        Fake fake(mailboxOf(c.count, [](int) { return 100; }));
        std::uint32_t validity = 0;
        std::vector<Fetched> msgs;
        // An empty mailbox name selects INBOX. The filter turns down each body, so only EXAMINE
        // and the header FETCH are sent.
        ASSERT_TRUE(fake.conn->Latest(kOther, "", 50, [](std::uint32_t) { return false; }, validity, msgs));
        EXPECT_EQ(validity, 4294967295u);
        EXPECT_EQ(fake.conn->exists(), c.count);
        const auto commands = fake.server.commands();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0], R"(EXAMINE "INBOX")");
        EXPECT_TRUE(commands[1].starts_with(c.fetch)) << commands[1];
        EXPECT_EQ(commands[1].substr(c.fetch.size()),
                  "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE MESSAGE-ID "
                  "REPLY-TO REFERENCES IN-REPLY-TO)])");
        ASSERT_EQ(msgs.size(), std::size_t(std::min(c.count, 50)));
        // The server answers in ascending order, but the result is newest first.
        EXPECT_EQ(msgs.front().uid, std::uint32_t(c.count));
    }
}

TEST(Latest, ReadsFlagsDatesAndHeaders) {
    Fake fake(mailboxOf(2, [](int) { return 7; }));
    std::uint32_t validity = 0;
    std::vector<Fetched> msgs;
    // A null filter asks for all bodies, which is why raw is filled below.
    ASSERT_TRUE(fake.conn->Latest(kOther, "INBOX", 50, nullptr, validity, msgs));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].uid, 2u);
    EXPECT_FALSE(msgs[0].seen);
    EXPECT_EQ(msgs[0].date.format(), "2026-12-12T10:04:05+01:00");
    EXPECT_EQ(msgs[1].date.format(), "2026-12-02T10:04:05+01:00");  // day padded with a space
    EXPECT_TRUE(msgs[1].seen);
    EXPECT_EQ(msgs[0].size, 7);
    EXPECT_EQ(msgs[0].header, "Subject: m2\r\n\r\n");
    EXPECT_EQ(msgs[0].raw, "body 2");
    EXPECT_TRUE(msgs[0].labels.empty());
}

// Bodies up to kPartialLimit are fetched ten UIDs per command. The larger one gets a command of
// its own, sent first, for just its first 16777216 bytes.
TEST(FetchList, BodiesComeInGroupsOfTenAndLargeOnesPartially) {
    Fake fake(mailboxOf(25, [](int seq) -> std::int64_t {
        if (seq == 24) {
            return kPartialLimit + 1;
        }
        if (seq == 25) {
            return kPartialLimit;
        }
        return 10;
    }));
    std::uint32_t validity = 0;
    std::vector<Fetched> msgs;
    // Without UID 3, 24 of the 25 bodies remain: one partial, then groups of 10, 10 and 3. UID 25,
    // exactly at the limit, still goes with a group.
    ASSERT_TRUE(fake.conn->Latest(kOther, "", 50, [](std::uint32_t uid) { return uid != 3; }, validity, msgs));
    const auto commands = fake.server.commands();
    const std::vector<std::string> bodies(commands.begin() + 2, commands.end());
    const std::vector<std::string> expected = {
        "UID FETCH 24 (BODY.PEEK[]<0.16777216>)",
        "UID FETCH 1,2,4,5,6,7,8,9,10,11 (UID BODY.PEEK[])",
        "UID FETCH 12,13,14,15,16,17,18,19,20,21 (UID BODY.PEEK[])",
        "UID FETCH 22,23,25 (UID BODY.PEEK[])",
    };
    EXPECT_EQ(bodies, expected);
    ASSERT_EQ(msgs.size(), 25u);
    // The list runs from UID 25 down, so UID n stands at index 25 - n: 24 at 1, 3 at 22.
    EXPECT_TRUE(msgs[1].partial);  // UID 24
    EXPECT_EQ(msgs[1].raw, "body 24");
    EXPECT_FALSE(msgs[0].partial);
    EXPECT_TRUE(msgs[22].raw.empty());  // UID 3, not asked for
}

TEST(FetchList, GmailGetsLabels) {
    // The extra text begins with a space because the reply puts it directly behind the size.
    Fake fake(mailboxOf(1, [](int) { return 5; }, R"( X-GM-LABELS (\Inbox \Important Work))"));
    std::uint32_t validity = 0;
    std::vector<Fetched> msgs;
    ASSERT_TRUE(fake.conn->Latest(kGmail, "", 50, nullptr, validity, msgs));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].labels, (std::vector<std::string>{"Important", "Work"}));
    EXPECT_NE(fake.server.commands()[1].find("RFC822.SIZE X-GM-LABELS BODY.PEEK"), std::string::npos);
}

// Plain ASCII text goes in quoted strings, as X-GM-RAW to Gmail and as three fields joined by OR
// elsewhere. Text with non-ASCII letters or line breaks goes as a literal with a byte count: über
// has 4 letters but 5 bytes.
TEST(Search, TheQueryChoosesTheCommand) {
    struct Case {
        Login login;
        std::string query;
        std::vector<std::string> lines;  // after EXAMINE
    } cases[] = {
        {kOther, "invoice", {R"(a2 UID SEARCH OR OR FROM "invoice" SUBJECT "invoice" TEXT "invoice")"}},
        {kGmail, "invoice", {R"(a2 UID SEARCH X-GM-RAW "invoice")"}},
        // The literal's bytes are no line of their own; the line ends after them.
        {kGmail, "über", {"a2 UID SEARCH CHARSET UTF-8 TEXT {5}", ""}},
        {kOther, "a\r\nb", {"a2 UID SEARCH CHARSET UTF-8 TEXT {4}", ""}},
    };
    for (const auto &c : cases) {
        // Scripted step by step, because a literal needs a "+" reply between the command line and
        // its bytes.
        ImapTestServer server([](ImapPeer &peer, int) {
            peer.send("* OK ready\r\n");
            peer.readLine();
            peer.send("a1 OK examined\r\n");
            const std::string search = peer.readLine();
            if (search.ends_with("}")) {
                peer.send("+ ready\r\n");
                const auto open = search.rfind('{');
                peer.readBytes(std::stoul(search.substr(open + 1)));
                // Reads what ends the line after the literal. It is logged as the empty string
                // that closes the expected lines.
                peer.readLine();
            }
            peer.send("* SEARCH\r\na2 OK none\r\n");
            peer.waitForClose();
        });
        auto conn = Conn::NewConn(server.pair());
        ASSERT_TRUE(conn);
        std::vector<Fetched> msgs;
        ASSERT_TRUE((*conn)->Search(c.login, "", 50, c.query, nullptr, msgs)) << c.query;
        EXPECT_TRUE(msgs.empty());
        // The server logs a line before it answers it.
        auto lines = server.lines();
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines) << c.query;
    }
}

// Of 80 hits the limit of 50 keeps UIDs 80 down to 31, asked for in descending order. The word
// that is no number is skipped.
TEST(Search, KeepsTheHighestUids) {
    Reply mailbox = mailboxOf(0, [](int) { return 1; });
    Fake fake([&](const std::string &tag, const std::string &command) {
        if (command.starts_with("UID SEARCH")) {
            std::string hits = "* SEARCH";
            for (int uid = 1; uid <= 80; ++uid) {
                hits += " " + std::to_string(uid);
            }
            return hits + " junk\r\n" + tag + " OK done\r\n";
        }
        // Answered without data, so no message is found and no body command follows; the count of
        // three commands rests on this.
        if (command.starts_with("UID FETCH") && command.find("HEADER.FIELDS") != std::string::npos) {
            return tag + " OK done\r\n";
        }
        return mailbox(tag, command);
    });
    std::vector<Fetched> msgs;
    ASSERT_TRUE(fake.conn->Search(kOther, "Box", 50, "x", nullptr, msgs));
    const auto commands = fake.server.commands();
    ASSERT_EQ(commands.size(), 3u);
    std::string expected = "UID FETCH ";
    for (int uid = 80; uid >= 31; --uid) {
        expected += std::to_string(uid) + (uid > 31 ? "," : "");
    }
    EXPECT_TRUE(commands[2].starts_with(expected + " (UID FLAGS")) << commands[2];
}

// With MOVE, one UID MOVE does it; without, the message is copied, marked \Deleted and expunged.
// UID EXPUNGE, which removes just the named message, needs UIDPLUS; otherwise plain EXPUNGE is
// sent. An empty target means no copy, so CAPABILITY is asked only after the STORE.
TEST(Changes, WireFormsOfMovesDeletesAndCreates) {
    struct Case {
        std::string caps;
        std::function<base::Result<void>(Conn &)> run;
        std::vector<std::string> commands;
    } cases[] = {
        {"IMAP4rev1 MOVE UIDPLUS", [](Conn &c) { return c.Delete(7, "Archive"); },
         {"CAPABILITY", R"(UID MOVE 7 "Archive")"}},
        {"IMAP4rev1", [](Conn &c) { return c.Delete(7, "Old \"stuff\""); },
         {"CAPABILITY", R"(UID COPY 7 "Old \"stuff\"")", R"(UID STORE 7 +FLAGS.SILENT (\Deleted))", "EXPUNGE"}},
        {"IMAP4rev1 UIDPLUS", [](Conn &c) { return c.Delete(7, ""); },
         {R"(UID STORE 7 +FLAGS.SILENT (\Deleted))", "CAPABILITY", "UID EXPUNGE 7"}},
        {"", [](Conn &c) { return c.Create("Exists"); }, {R"(CREATE "Exists")"}},
    };
    for (const auto &c : cases) {
        Fake fake([&](const std::string &tag, const std::string &command) {
            if (command == "CAPABILITY") {
                return "* CAPABILITY " + c.caps + "\r\n" + tag + " OK done\r\n";
            }
            // A NO with ALREADYEXISTS counts as success for Create, since the wanted mailbox is
            // there.
            if (command.starts_with("CREATE")) {
                return tag + " NO [ALREADYEXISTS] Mailbox already exists\r\n";
            }
            return tag + " OK done\r\n";
        });
        auto done = c.run(*fake.conn);
        EXPECT_TRUE(done) << done.error().message();
        EXPECT_EQ(fake.server.commands(), c.commands);
    }
}

// APPEND announces the message's size and waits for a "+" line. A tagged NO in its place ends the
// command, and the message must stay unsent.
TEST(Changes, AnAppendRefusedBeforeTheLiteralSendsNothing) {
    ImapTestServer server([](ImapPeer &peer, int) {
        peer.send("* OK ready\r\n");
        peer.readLine();
        // The untagged OK must be taken neither for the go-ahead nor for the end of the command.
        peer.send("* OK noise\r\na1 NO [TRYCREATE] Mailbox doesn't exist\r\n");
        peer.waitForClose();
    });
    auto conn = Conn::NewConn(server.pair());
    ASSERT_TRUE(conn);
    const std::string sent = "Subject: hi\r\n\r\nsecret body\r\n";
    auto appended = (*conn)->Append("Sent", sent, true);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().kind(), base::ErrorKind::Refused);
    EXPECT_EQ(appended.error().message(), "NO [TRYCREATE] Mailbox doesn't exist");
    // One logged line, announcing {28}, shows that none of the 28 bytes followed. The argument
    // true became (\Seen).
    EXPECT_EQ(server.lines(),
              std::vector<std::string>{R"(a1 APPEND "Sent" (\Seen) {)" + std::to_string(sent.size()) + "}"});
}

}  // namespace
}  // namespace vesk::imap
