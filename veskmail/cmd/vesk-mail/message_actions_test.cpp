// seen, unseen, delete, archive and move against a real dovecot, checked on
// the server with doveadm and in the store.

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/message_actions.h"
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

constexpr const char *kAccount = "aaaaaaaaaa";

// Gives each test its own mail server and store that agree at the start: two messages in INBOX, an
// index that lists both as seen, and local files for UID 1 only. Most checks act on UID 1 and use
// UID 2 to show that nothing else changed.
class MessageActionsTest : public ::testing::Test {
protected:
    // Runs once before the first fixture is built, so the test root is trusted before a command
    // connects.
    static void SetUpTestSuite() { net::testing::trustTestRoot(); }

    // Writes the account files directly, in the form the store reads them; the password sits in
    // secrets.json under the account id.
    MessageActionsTest() : store(dir.file("mail")) {
        Json accounts = Json::array({Json{{"id", kAccount},
                                          {"name", "Ann"},
                                          {"email", Dovecot::kUser},
                                          {"kind", "password"},
                                          {"imapHost", "127.0.0.1"},
                                          {"imapPort", server.port()},
                                          {"user", Dovecot::kUser}}});
        writeFile(store.path("accounts.json"), accounts.dump(2));
        writeFile(store.path("secrets.json"), Json{{kAccount, Dovecot::kPassword}}.dump(2));
        // A new mailbox numbers its messages from 1 in the order they arrive, so these two get the
        // UIDs 1 and 2 that the index below lists.
        server.save("INBOX", imap::testing::message("First", "one"));
        server.save("INBOX", imap::testing::message("Second", "two"));
        store::Index index;
        index.box = "INBOX";
        for (std::uint32_t uid : {1u, 2u}) {
            store::Item item;
            item.uid = uid;
            // Starts as seen so that unseen has something to change in the index.
            item.seen = true;
            index.items.push_back(item);
        }
        EXPECT_TRUE(store.writeIndex("INBOX", kAccount, index));
        writeFile(store.boxDir("INBOX", kAccount) + "/1.eml", imap::testing::message("First", "one"));
        writeFile(store.boxDir("INBOX", kAccount) + "/1.files/part.png", "png");
    }

    // words is the whole command line with the command at index 0, so the account is word 1 and
    // the folder word 2. The uid goes in beside it because the commands take it from args.uid and
    // not from the "1" among the words.
    std::vector<Json> call(void (*command)(Req &, const Args &), std::vector<std::string> words, std::uint32_t uid,
                           bool *failed = nullptr) {
        return callCommand(store, command, Args{std::move(words), uid}, nullptr, failed);
    }
    // How many messages the server holds in that mailbox.
    int count(const std::string &box) {
        // doveadm search prints one line for each message found, so the line feeds are the count.
        const std::string out = server.doveadm({"search", "-u", Dovecot::kUser, "mailbox", box, "ALL"});
        return int(std::count(out.begin(), out.end(), '\n'));
    }
    std::string flags(std::uint32_t uid) {
        return server.doveadm(
            {"fetch", "-u", Dovecot::kUser, "flags", "mailbox", "INBOX", "uid", std::to_string(uid)});
    }
    std::vector<std::uint32_t> localUids() const {
        std::vector<std::uint32_t> uids;
        for (const auto &item : store.loadIndex("INBOX", kAccount).items)
            uids.push_back(item.uid);
        return uids;
    }
    // Looks at UID 1 only, the message the fixture gave a file and a parts folder.
    bool localFilesGone() const {
        const std::string box = store.boxDir("INBOX", kAccount);
        return !fileExists(box + "/1.eml") && !std::filesystem::exists(box + "/1.files");
    }

    // The order matters: store is built from dir, and members are destroyed in reverse, so the
    // folder outlives the store and the server.
    vesk::testing::TempDir dir;
    Dovecot server;
    store::Store store;
};

TEST_F(MessageActionsTest, SeenAndUnseenChangeTheServerFlagAndUnseenTheIndex) {
    call(cmdSeen, {"seen", kAccount, "INBOX", "1"}, 1);
    EXPECT_NE(flags(1).find("\\Seen"), std::string::npos);
    // UID 2 keeps its flags, so the command reached one message and not the whole folder.
    EXPECT_EQ(flags(2).find("\\Seen"), std::string::npos);
    const auto replies = call(cmdUnseen, {"unseen", kAccount, "INBOX", "1"}, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Json{{"ok", true}}));
    EXPECT_EQ(flags(1).find("\\Seen"), std::string::npos);
    const auto items = store.loadIndex("INBOX", kAccount).items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].seen);
    EXPECT_TRUE(items[1].seen);
}

struct Filing {
    const char *name;
    void (*command)(Req &, const Args &);
    std::vector<std::string> words;
    const char *landsIn;  // mailbox that gains the message; empty: none
};

class MessageFilingTest : public MessageActionsTest, public ::testing::WithParamInterface<Filing> {};

TEST_P(MessageFilingTest, TheMessageLeavesTheServerFolderAndTheStore) {
    const Filing &c = GetParam();
    const std::string landsIn = c.landsIn;
    // Counted before the command, so the check is for one more message and holds even if the
    // folder isn't empty at the start.
    const int before = landsIn.empty() ? 0 : count(landsIn);
    call(c.command, c.words, 1);
    EXPECT_EQ(count("INBOX"), 1);
    if (!landsIn.empty()) {
        EXPECT_EQ(count(landsIn), before + 1);
    }
    EXPECT_EQ(localUids(), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(localFilesGone());
}

// The fixture writes no boxes.json, so delete and archive learn the folder roles from the server.
// googletest takes only letters, digits and underscores in the names of cases, which is why each
// one brings a plain name of its own.
INSTANTIATE_TEST_SUITE_P(Commands, MessageFilingTest,
                         ::testing::Values(Filing{"DeleteMovesToTrash", cmdDelete, {"delete", kAccount, "INBOX", "1"}, "Trash"},
                                           Filing{"ArchiveUsesTheArchiveRole", cmdArchive, {"archive", kAccount, "INBOX", "1"}, "Archive"},
                                           Filing{"MoveToAnotherFolder", cmdMove, {"move", kAccount, "INBOX", "1", "Junk"}, "Junk"}),
                         [](const auto &info) { return std::string(info.param.name); });

// UID 1 exists in both folders here; the unchanged INBOX count shows that the UID was taken within
// Trash.
TEST_F(MessageActionsTest, DeleteInTheTrashItselfExpunges) {
    server.save("Trash", imap::testing::message("Old", "gone"));
    call(cmdDelete, {"delete", kAccount, "Trash", "1"}, 1);
    EXPECT_EQ(count("Trash"), 0);
    EXPECT_EQ(count("INBOX"), 2);
}

TEST_F(MessageActionsTest, ArchiveWithoutAStoredArchiveFolderCreatesOneAndForgetsTheList) {
    const std::string boxesFile = store.accountDir(kAccount) + "/boxes.json";
    // Because this list isn't empty, boxesOf returns it without asking the server; it names no
    // archive folder, so cmdArchive takes the branch that creates one.
    writeFile(boxesFile, R"([{"Name":"INBOX","Label":"Inbox","Kind":0,"Special":""}])");
    const auto replies = call(cmdArchive, {"archive", kAccount, "INBOX", "1"}, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["to"], "Archive");
    EXPECT_EQ(count("Archive"), 1);
    EXPECT_FALSE(fileExists(boxesFile));
}

struct Refusal {
    const char *name;
    void (*command)(Req &, const Args &);
    std::vector<std::string> words;
    const char *sentence;
};

class MessageRefusalTest : public MessageActionsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MessageRefusalTest, NothingChangesAnywhere) {
    const Refusal &c = GetParam();
    bool failed = false;
    const auto replies = call(c.command, c.words, 1, &failed);
    EXPECT_TRUE(failed);
    // One reply means that the error ended the command; an ok after it would be a second.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["error"], c.sentence);
    EXPECT_EQ(count("INBOX"), 2);
    EXPECT_EQ(localUids(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(fileExists(store.boxDir("INBOX", kAccount) + "/1.eml"));
}

// The two moves are refused before withBox is called. The archive case gets as far as reading the
// folders and stops before conn.Delete, so Archive needs no message with UID 1.
INSTANTIATE_TEST_SUITE_P(
    Commands, MessageRefusalTest,
    ::testing::Values(
        Refusal{"MoveToTheSameFolderInAnyCase", cmdMove, {"move", kAccount, "INBOX", "1", "inbox"},
                "The message is already in that folder."},
        Refusal{"MoveWithoutDestination", cmdMove, {"move", kAccount, "INBOX", "1", ""},
                "Choose the folder to move the message to."},
        Refusal{"ArchiveInTheArchive", cmdArchive, {"archive", kAccount, "Archive", "1"},
                "This message is already archived."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SameBox, TheInboxInAnyCaseAndOtherNamesExactly) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    for (const Case &c : {Case{"", "INBOX", true}, Case{"inbox", "InBox", true}, Case{"Work", "work", false},
                          Case{"Work", "Work", true}, Case{"", "Work", false}})
        EXPECT_EQ(sameBox(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace vesk::mail
