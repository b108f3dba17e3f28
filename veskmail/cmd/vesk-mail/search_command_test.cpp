// search: local hits from the index first, then the server's, against a
// real dovecot.

#include <gtest/gtest.h>

#include "testing/refusing_port.h"
#include "testing/test_support.h"
#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/command_call.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mail {
namespace {

using base::Json;
using imap::testing::Dovecot;
using vesk::testing::fileExists;
using vesk::testing::writeFile;

// The three accounts share the same index contents, so the tests differ only in what happens after
// the local reply.
constexpr const char *kAccount = "aaaaaaaaaa";
constexpr const char *kDemo = "dddddddddd";
constexpr const char *kDown = "xxxxxxxxxx";

// Gives each test a mail store in a temporary folder, a running Dovecot with three messages, and a
// port that refuses connections. The server's INBOX and the stored index differ on purpose, so a
// reply shows which of the two it came from.
class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { net::testing::trustTestRoot(); }

    SearchTest() : store(dir.file("mail")) {
        Json account{{"id", kAccount},         {"name", "Ann"},
                     {"email", Dovecot::kUser}, {"kind", "password"},
                     {"imapHost", "127.0.0.1"}, {"imapPort", server.port()},
                     {"user", Dovecot::kUser}};
        // Copied from the working account, with only the id and the port changed, so its search
        // fails at the connection.
        Json down = account;
        down["id"] = kDown;
        down["imapPort"] = refusing.port();
        writeFile(store.path("accounts.json"),
                  Json::array({account, down, Json{{"id", kDemo}, {"email", "d@example.test"}, {"demo", true}}}).dump(2));
        // The account behind the refusing port has a secret too, so a missing password is not what
        // makes it fail. The demo account has none, as it never signs in.
        writeFile(store.path("secrets.json"), Json{{kAccount, Dovecot::kPassword}, {kDown, "x"}}.dump(2));
        // Saved in this order into a new mailbox, the messages get uids 1, 2 and 3.
        server.save("INBOX", imap::testing::message("Lunch plans", "Meet at noon"));
        server.save("INBOX", imap::testing::message("Quarterly report", "numbers"));
        server.save("INBOX", imap::testing::message("Lunch menu", "soup"));
        for (const char *id : {kAccount, kDown, kDemo}) {
            store::Index index;
            index.box = "INBOX";
            // For "lunch", uid 1 matches by subject and uid 2 only by snippet. Uid 4 is known to
            // the index but not to the server, and the server's uid 3 is missing here.
            for (auto [uid, subject, snippet] : {std::tuple{1u, "Lunch plans", "stored snippet"},
                                                 {2u, "Quarterly report", "lunch numbers"},
                                                 {4u, "Dinner", "no"}}) {
                store::Item item;
                item.uid = uid;
                item.subject = subject;
                item.snippet = snippet;
                // Stored as seen while the server's copies are unread, so a test can tell whose
                // flag a reply carries.
                item.seen = true;
                index.items.push_back(item);
            }
            EXPECT_TRUE(store.writeIndex("INBOX", id, index));
        }
    }

    // Runs the command on the fixture's store and returns its replies in the order they were
    // emitted; failed, when given, is told whether the request gave up.
    std::vector<Json> call(std::vector<std::string> words, bool *failed = nullptr) {
        return callCommand(store, cmdSearch, Args{std::move(words), 0}, nullptr, failed);
    }
    static std::vector<int> uids(const Json &reply) {
        std::vector<int> out;
        for (const auto &item : reply["items"])
            out.push_back(item["uid"].get<int>());
        return out;
    }

    // Members are built in this order: the store needs the folder's path, and the constructor body
    // needs both ports.
    vesk::testing::TempDir dir;
    Dovecot server;
    vesk::testing::RefusingPort refusing{vesk::testing::RefusingPort::Kind::Tcp};
    store::Store store;
};

// The spaces and capitals around the word check that the query is trimmed and lower-cased before
// matching.
TEST_F(SearchTest, LocalHitsComeFirstThenTheServersWithItsSeenState) {
    const auto replies = call({"search", kAccount, "INBOX", "  LUNCH  "});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["local"], true);
    EXPECT_EQ(uids(replies[0]), (std::vector<int>{1, 2}));
    EXPECT_EQ(replies[1]["local"], false);
    // Uid 3 is on the server alone and uid 1 is on both sides. Uid 2 drops out, because its
    // "lunch" stands only in the stored snippet and the server's message doesn't have it.
    EXPECT_EQ(uids(replies[1]), (std::vector<int>{3, 1}));
    // The stored item keeps its snippet and takes the server's flag.
    EXPECT_EQ(replies[1]["items"][1]["snippet"], "stored snippet");
    EXPECT_EQ(replies[1]["items"][1]["seen"], false);
    EXPECT_EQ(replies[1]["items"][0]["subject"], "Lunch menu");
    // The message that was not in the index had its text saved as a file during the search.
    EXPECT_TRUE(fileExists(store.boxDir("INBOX", kAccount) + "/3.eml"));
    // Server hits are not added to the index.
    EXPECT_EQ(store.loadIndex("INBOX", kAccount).items.size(), 3u);
}

// Item 2 holds "lunch numbers", so both words match although the query has them the other way
// round. Item 1 has only "lunch" and is left out.
TEST_F(SearchTest, AllWordsMustMatchLocally) {
    const auto replies = call({"search", kAccount, "INBOX", "numbers lunch"});
    ASSERT_GE(replies.size(), 1u);
    EXPECT_EQ(uids(replies[0]), std::vector<int>{2});
    const auto none = call({"search", kAccount, "INBOX", "zebra"});
    // Without a hit there are still two replies, each with an empty list rather than null.
    ASSERT_EQ(none.size(), 2u);
    EXPECT_TRUE(none[0]["items"].is_array());
    EXPECT_TRUE(none[1]["items"].is_array());
    EXPECT_TRUE(none[1]["items"].empty());
}

TEST_F(SearchTest, AServerFaultRepeatsTheLocalHitsWithItsSentence) {
    const auto replies = call({"search", kDown, "INBOX", "lunch"});
    ASSERT_EQ(replies.size(), 2u);
    // The second reply is marked local again, because its items come from the index and not from
    // the server.
    EXPECT_EQ(replies[1]["local"], true);
    EXPECT_EQ(uids(replies[1]), (std::vector<int>{1, 2}));
    EXPECT_FALSE(replies[1]["serverError"].get<std::string>().empty());
}

// One reply proves that the command returned before it tried to connect.
TEST_F(SearchTest, ADemoAccountGetsTheLocalReplyOnly) {
    const auto replies = call({"search", kDemo, "INBOX", "lunch"});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(uids(replies[0]), (std::vector<int>{1, 2}));
}

// The query trims to nothing, so the error is the only reply and no local hits come before it.
TEST_F(SearchTest, ABlankQueryIsRefused) {
    bool failed = false;
    const auto replies = call({"search", kAccount, "INBOX", " \t "}, &failed);
    EXPECT_TRUE(failed);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["error"], "Type what to look for.");
}

}  // namespace
}  // namespace vesk::mail
