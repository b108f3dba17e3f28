// The client and the pool against a real dovecot on loopback: one full
// instance, and one that offers neither MOVE nor UIDPLUS.

#include <gtest/gtest.h>

#include <algorithm>

#include "veskmail/certs/certs.h"
#include "veskmail/imap/imap.h"
#include "veskmail/imap/pool.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::imap {
namespace {

using base::Context;
using testing::Dovecot;
using testing::message;

// Runs the IMAP client, and in one test the connection pool, against live servers. The two servers
// are started once and shared by the tests of the suite, so a folder made in one test is still
// there in the next; tests therefore work in folders of their own or filter what they list. A
// typical test opens a connection, creates a folder, appends messages, reads them back through
// Latest or Search, and logs out. The order of the tests matters at the end, where a failed
// sign-in affects later ones.
class DovecotTest : public ::testing::Test {
protected:
    // The test root is trusted before a server starts or a connection is opened. Both servers then
    // stay up until TearDownTestSuite.
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        full = new Dovecot();
        plain = new Dovecot(testing::DovecotOptions{true});
    }
    static void TearDownTestSuite() {
        delete full;
        delete plain;
    }

    // The password is a parameter so that the sign-in test can pass a wrong one; other callers
    // rely on the default, which the server accepts.
    static Login login(const Dovecot &server, std::string password = Dovecot::kPassword) {
        return Login{"Ann", server.address(), Dovecot::kUser, std::move(password), "", ""};
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed connect is
    // recorded here and reported as null. Callers must check the result with ASSERT_TRUE before
    // using it. The error text is read only on failure, since EXPECT_TRUE evaluates the streamed
    // part only then.
    static std::unique_ptr<Conn> open(const Dovecot &server) {
        auto conn = connect(Context(), login(server), certs::Pool());
        EXPECT_TRUE(conn) << conn.error().message();
        return conn ? std::move(*conn) : nullptr;
    }
    // The subjects of a list of fetched messages, in its order.
    static std::vector<std::string> subjects(const std::vector<Fetched> &msgs) {
        std::vector<std::string> out;
        for (const auto &m : msgs) {
            const auto at = m.header.find("Subject: ");
            // The 9 is the length of the search text including its space. For a header starting
            // "Subject: note 7" the carriage return is at 15, so 15 - 0 - 9 gives the 6 characters
            // of "note 7". A message without a subject adds an empty entry, which keeps the result
            // in step with the messages.
            out.push_back(at == std::string::npos ? "" : m.header.substr(at + 9, m.header.find('\r', at) - at - 9));
        }
        return out;
    }

    // The full server offers MOVE and UIDPLUS, the plain one neither. Both pointers are valid only
    // between the suite's set-up and tear-down.
    static Dovecot *full;
    static Dovecot *plain;
};

Dovecot *DovecotTest::full = nullptr;
Dovecot *DovecotTest::plain = nullptr;

TEST_F(DovecotTest, FoldersComeWithTheirRoles) {
    auto conn = open(*full);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Create("Work"));
    ASSERT_TRUE(conn->Create("Entw&APw-rfe"));    // Entwürfe, as a client encodes it
    ASSERT_TRUE(conn->Create("Parent/Child"));    // Parent is listed, but cannot be opened
    ASSERT_TRUE(conn->Create("Work"));            // exists already: still fine
    auto boxes = conn->Boxes();
    ASSERT_TRUE(boxes) << boxes.error().message();
    // Other tests add folders of their own; these are the ones made here
    // and the server's.
    const std::vector<std::string> names = {"INBOX", "Entw&APw-rfe", "Parent", "Parent/Child", "Work",
                                            "Archive", "Drafts", "Junk", "Sent", "Trash"};
    std::vector<std::tuple<std::string, std::string, int, std::string>> got;
    for (const auto &box : *boxes) {
        // Parent is among the names let through but not among the expected rows, so the comparison
        // fails if Boxes ever returns it.
        if (std::find(names.begin(), names.end(), box.name) != names.end()) {
            got.emplace_back(box.name, box.label, box.kind, box.special);
        }
    }
    // The loop above keeps the order of Boxes, so this also checks sorting: the inbox first, then
    // ordinary folders, then those with a role.
    const std::vector<std::tuple<std::string, std::string, int, std::string>> expected = {
        {"INBOX", "Inbox", 0, ""},
        {"Entw&APw-rfe", "Entwürfe", 1, ""},
        {"Parent/Child", "Parent/Child", 1, ""},
        {"Work", "Work", 1, ""},
        {"Archive", "Archive", 2, "archive"},
        {"Drafts", "Drafts", 2, "drafts"},
        {"Junk", "Junk", 2, "junk"},
        {"Sent", "Sent", 2, "sent"},
        {"Trash", "Trash", 2, "trash"},
    };
    EXPECT_EQ(got, expected);
    conn->Logout();
}

TEST_F(DovecotTest, TheNewestMessagesComeInAWindow) {
    auto conn = open(*full);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Create("Window"));
    // In a new folder the UIDs run from 1 to 120 like the loop counter, so the parity of a UID
    // tells whether its message was appended as seen.
    for (int i = 1; i <= 120; ++i) {
        ASSERT_TRUE(conn->Append("Window", message("note " + std::to_string(i), "text"), i % 2 == 0));
    }
    std::uint32_t validity = 0;
    std::vector<Fetched> msgs;
    // Bodies only for the even UIDs, as a sync asks for those it lacks.
    auto latest = conn->Latest(login(*full), "Window", 50, [](std::uint32_t uid) { return uid % 2 == 0; },
                               validity, msgs);
    ASSERT_TRUE(latest) << latest.error().message();
    EXPECT_NE(validity, 0u);
    EXPECT_EQ(conn->exists(), 120);
    ASSERT_EQ(msgs.size(), 50u);
    // With 120 messages and a window of 50, the range starts at 120 - 50 + 1 = 71, and the result
    // runs from the highest UID down.
    EXPECT_EQ(msgs.front().uid, 120u);
    EXPECT_EQ(msgs.back().uid, 71u);
    EXPECT_EQ(subjects(msgs).front(), "note 120");
    for (const auto &m : msgs) {
        EXPECT_EQ(m.seen, m.uid % 2 == 0) << m.uid;
        // A message that the body test turned down is still listed with its flags, date and size;
        // only its raw text stays empty.
        EXPECT_EQ(m.raw.empty(), m.uid % 2 != 0) << m.uid;
        EXPECT_FALSE(m.date.isZero());
        EXPECT_GT(m.size, 0);
    }
    // UID 120 is even, so its body was asked for. Finding the blank line and the text shows that
    // raw holds headers and body together.
    EXPECT_NE(msgs.front().raw.find("\r\n\r\ntext"), std::string::npos);

    msgs.clear();
    ASSERT_TRUE(conn->Create("Small"));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(conn->Append("Small", message("small " + std::to_string(i), "x"), false));
    }
    // A window larger than the folder must begin at message 1: 3 - 50 + 1 is -46 and gets clamped.
    // The null body test means that no message is turned down.
    ASSERT_TRUE(conn->Latest(login(*full), "Small", 50, nullptr, validity, msgs));
    EXPECT_EQ(subjects(msgs), (std::vector<std::string>{"small 3", "small 2", "small 1"}));
    conn->Logout();
}

TEST_F(DovecotTest, AMessageOver16MiBIsFetchedPartially) {
    auto conn = open(*full);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Create("Big"));
    // 17 MiB lies between kPartialLimit, 16 MiB, and kMaxLiteral, 32 MiB, so the message takes the
    // partial path. Its size must still be reported in full while raw stops at exactly the limit.
    const std::string big = message("big", std::string(17 * 1024 * 1024, 'b'));
    ASSERT_TRUE(conn->Append("Big", big, false));
    std::uint32_t validity = 0;
    std::vector<Fetched> msgs;
    ASSERT_TRUE(conn->Latest(login(*full), "Big", 50, nullptr, validity, msgs));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0].partial);
    EXPECT_EQ(msgs[0].size, std::int64_t(big.size()));
    EXPECT_EQ(msgs[0].raw.size(), std::size_t(kPartialLimit));
    EXPECT_EQ(msgs[0].raw, big.substr(0, std::size_t(kPartialLimit)));
    conn->Logout();
}

TEST_F(DovecotTest, SearchFindsAsciiAndUtf8Words) {
    auto conn = open(*full);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Create("Search"));
    ASSERT_TRUE(conn->Append("Search", message("Your invoice", "Amount due"), false));
    ASSERT_TRUE(conn->Append("Search", message("Grüße", "Wir fahren über die Brücke"), false));
    ASSERT_TRUE(conn->Append("Search", message("Lunch", "Nothing here"), false));
    // The ASCII words travel as quoted strings, the one with an umlaut as a UTF-8 literal. That
    // one occurs only in the body of its message, so the search has to reach beyond the headers.
    struct Case {
        std::string query;
        std::vector<std::string> found;
    } cases[] = {
        {"invoice", {"Your invoice"}},
        {"über", {"Grüße"}},
        {"nowhere-to-be-found", {}},
    };
    for (const auto &c : cases) {
        // A new vector for each case is needed: a search without hits returns before it touches
        // msgs, and the previous case's messages would still be in it.
        std::vector<Fetched> msgs;
        auto searched = conn->Search(login(*full), "Search", 50, c.query, nullptr, msgs);
        ASSERT_TRUE(searched) << c.query << ": " << searched.error().message();
        EXPECT_EQ(subjects(msgs), c.found) << c.query;
    }
    conn->Logout();
}

TEST_F(DovecotTest, MovingWorksWithAndWithoutMoveAndUidplus) {
    for (Dovecot *server : {full, plain}) {
        auto conn = open(*server);
        ASSERT_TRUE(conn);
        // These checks make sure that the two passes really differ; otherwise the plain pass would
        // prove nothing about working without the extensions.
        EXPECT_EQ(conn->capable("MOVE"), server == full);
        EXPECT_EQ(conn->capable("UIDPLUS"), server == full);
        ASSERT_TRUE(conn->Create("From"));
        ASSERT_TRUE(conn->Create("To"));
        for (const char *subject : {"one", "two", "three"}) {
            ASSERT_TRUE(conn->Append("From", message(subject, "x"), false));
        }
        ASSERT_TRUE(conn->Select("From"));
        // Delete works on the selected folder, and the UIDs follow the order of appending: "two"
        // is moved to To and "three" is removed, which leaves "one".
        ASSERT_TRUE(conn->Delete(2, "To"));
        ASSERT_TRUE(conn->Delete(3, ""));
        std::uint32_t validity = 0;
        std::vector<Fetched> msgs;
        ASSERT_TRUE(conn->Latest(login(*server), "From", 50, nullptr, validity, msgs));
        EXPECT_EQ(subjects(msgs), std::vector<std::string>{"one"});
        ASSERT_TRUE(conn->Latest(login(*server), "To", 50, nullptr, validity, msgs));
        EXPECT_EQ(subjects(msgs), std::vector<std::string>{"two"});
        // A folder that is not there is a refusal; the connection goes on.
        ASSERT_TRUE(conn->Select("From"));
        // From had to be selected again because Latest examined To in between. UID 1 is still
        // there, so the refusal can only be about the destination.
        auto missing = conn->Delete(1, "Nowhere");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind(), base::ErrorKind::Refused);
        EXPECT_TRUE(conn->cmd("NOOP"));
        conn->Logout();
    }
}

TEST_F(DovecotTest, AppendedMessagesArriveWhole) {
    auto conn = open(*full);
    ASSERT_TRUE(conn);
    // The line with a lone dot would end a message in SMTP. An IMAP literal is sent by its length,
    // so the text must come back byte for byte.
    const std::string sent = message("sent copy", "Hello\r\n.\r\nBye");
    ASSERT_TRUE(conn->Append("Sent", sent, true));
    std::uint32_t validity = 0;
    std::vector<Fetched> msgs;
    ASSERT_TRUE(conn->Latest(login(*full), "Sent", 1, nullptr, validity, msgs));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].raw, sent);
    EXPECT_TRUE(msgs[0].seen);
    auto refused = conn->Append("No such folder", sent, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::Refused);
    // TRYCREATE is the server's hint that the folder is missing and could be created; the error
    // message has to carry it through.
    EXPECT_NE(refused.error().message().find("TRYCREATE"), std::string::npos) << refused.error().message();
    conn->Logout();
}

TEST_F(DovecotTest, AConnectionKickedByTheServerIsReplacedOnTheNextUse) {
    Pool pool(certs::Pool);
    pool.setPooling(true);
    int logins = 0;
    // Counts how often the pool asks for a login, which stands for the number of connections it
    // opens.
    const auto source = [&]() -> base::Result<Login> {
        ++logins;
        return login(*full);
    };
    int runs = 0;
    // Passes on the error of Boxes, since that is how the pool learns that the connection is dead.
    // The operation may run twice, so it has to be repeatable.
    const auto listBoxes = [&](Conn &conn) -> base::Result<void> {
        ++runs;
        auto boxes = conn.Boxes();
        if (!boxes) {
            return boxes.error();
        }
        return {};
    };
    ASSERT_TRUE(pool.useConn(Context(), "ann", source, listBoxes));
    EXPECT_TRUE(pool.connected("ann"));
    full->kick();
    auto again = pool.useConn(Context(), "ann", source, listBoxes);
    EXPECT_TRUE(again) << again.error().message();
    EXPECT_EQ(logins, 2);  // the stale connection was replaced
    EXPECT_EQ(runs, 3);    // the operation failed once on it and ran again on the new one
    EXPECT_TRUE(pool.connected("ann"));
    pool.forgetConn("ann");
    EXPECT_FALSE(pool.connected("ann"));
}

// Last: after a failed sign-in dovecot slows down the next ones from the
// same address.
TEST_F(DovecotTest, CheckAcceptsTheRightPasswordOnly) {
    // The right password goes first, so that the delay after a failed sign-in does not hold it up.
    EXPECT_TRUE(Check(Context(), login(*full), certs::Pool()));
    auto wrong = Check(Context(), login(*full, "wrong"), certs::Pool());
    ASSERT_FALSE(wrong);
    // The server's reply without its leading NO, which signIn strips, but with the response code
    // in brackets.
    EXPECT_EQ(wrong.error().message(), "sign-in refused ([AUTHENTICATIONFAILED] Authentication failed.)");
}

}  // namespace
}  // namespace vesk::imap
