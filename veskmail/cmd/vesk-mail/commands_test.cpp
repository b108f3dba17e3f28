// The local commands on a fixture store.
#include "veskmail/cmd/vesk-mail/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fifo_watchdog.h"
#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/command_call.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/store/json_file.h"

namespace vesk::mail {
namespace {

using base::Json;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;

// The second account has no name, so its address has to stand in, and its capitals test the match
// with the tokens. The third has an id that would step out of the store as a folder name.
const char *kAccounts = R"([
  {"id": "aaaaaaaaaa", "name": "Work", "email": "ann@work.example", "kind": "password", "imapHost": "imap.work.example"},
  {"id": "bbbbbbbbbb", "name": "", "email": "Ann@Outlook.example", "kind": "microsoft"},
  {"id": "..", "name": "Broken", "email": "up@example.org"}
])";

// An index entry with fixed sender and flags. Its thread key is made from the uid, "t3" for 3, so
// tests about missing keys must blank it themselves.
Json item(int uid, const char *subject, const char *date, bool seen, const char *snippet = "") {
    return Json{{"uid", uid}, {"from", "Bo"}, {"addr", "bo@example.org"}, {"subject", subject},
                {"date", date}, {"seen", seen}, {"files", false}, {"snippet", snippet},
                {"partial", false}, {"thread", "t" + std::to_string(uid)}};
}

// Gives each test a fresh store with two usable accounts, their credentials and one synced box
// each, so that a test may change or destroy files freely.
class CommandsTest : public ::testing::Test {
protected:
    CommandsTest() : store(dir.file("mail")) {
        writeFile(store.path("accounts.json"), kAccounts);
        writeFile(store.path("secrets.json"), R"({"aaaaaaaaaa": "pw1", "bbbbbbbbbb": "pw2"})");
        // Two keys are the same address in different case; removing the account must drop both and
        // keep the foreign one.
        writeFile(store.path("tokens.json"),
                  R"({"zed@other.example": {"access": "z"}, "ann@outlook.example": {"b": 1, "a": 2}, "Ann@Outlook.example": {}})");
        // Two of the three messages are unseen, which is the number the unread test expects.
        Json inbox{{"box", "INBOX"}, {"validity", 7}, {"updated", "2024-05-02T08:00:00+02:00"}, {"total", 3},
                   {"items", Json::array({item(3, "Lunch plans", "2024-05-01T12:00:00Z", false, "pasta on friday"),
                                          item(2, "Invoice", "2024-04-01T12:00:00Z", true),
                                          item(1, "Old lunch", "2023-01-01T12:00:00Z", false)})}};
        // The box name is left empty although the folder is Work; the find test shows that an
        // empty name is reported as INBOX.
        Json work{{"box", ""}, {"validity", 1}, {"updated", "2024-05-02T08:00:00Z"},
                  {"items", Json::array({item(9, "Lunch friday", "2024-05-03T12:00:00Z", true)})}};
        writeFile(store.boxDir("INBOX", "aaaaaaaaaa") + "/index.json", inbox.dump());
        writeFile(store.boxDir("Work", "bbbbbbbbbb") + "/index.json", work.dump());
        writeFile(store.accountDir("aaaaaaaaaa") + "/boxes.json",
                  R"([{"Name":"INBOX","Label":"Inbox","Kind":0,"Special":""},{"Name":"Sent","Label":"Sent","Kind":2,"Special":"sent"}])");
    }

    // Runs one command as a served request; its reply objects, and whether it failed.
    std::vector<Json> call(void (*command)(Req &, const Args &), std::vector<std::string> words,
                           std::string input = "", bool *failed = nullptr) {
        return callCommand(store, command, Args{std::move(words), 0}, [input] { return input; }, failed);
    }

    vesk::testing::TempDir dir;
    store::Store store;
};

TEST_F(CommandsTest, AccountsListsTheRecordsWithoutCredentialsOrUnsafeIds) {
    auto replies = call(cmdAccounts, {"accounts"});
    ASSERT_EQ(replies.size(), 1u);
    const Json &accounts = replies[0]["accounts"];
    // Two of the three records remain, as the one with the id ".." is left out.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0]["id"], "aaaaaaaaaa");
    EXPECT_EQ(accounts[1]["kind"], "microsoft");
    std::string text = replies[0].dump();
    EXPECT_EQ(text.find("pw1"), std::string::npos);
    EXPECT_EQ(text.find("Broken"), std::string::npos);
}

TEST_F(CommandsTest, ListAnswersFromTheIndexAndTheStoredFolders) {
    auto replies = call(cmdList, {"list", "aaaaaaaaaa"});
    ASSERT_EQ(replies.size(), 1u);
    const Json &r = replies[0];
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["items"].size(), 3u);
    EXPECT_EQ(r["items"][0]["date"], "2024-05-01T12:00:00Z");
    EXPECT_EQ(r["updated"], "2024-05-02T08:00:00+02:00");
    EXPECT_EQ(r["total"], 3);
    EXPECT_EQ(r["boxes"][1]["Special"], "sent");
}

// Compares the whole text, so the lists must be empty lists and not null, and the members must
// keep their order.
TEST_F(CommandsTest, ListOfANeverSyncedBoxHasEmptyListsAndTheZeroTime) {
    auto r = call(cmdList, {"list", "bbbbbbbbbb", "Archive"}).at(0);
    EXPECT_EQ(r.dump(), R"({"boxes":[],"items":[],"ok":true,"total":0,"updated":"0001-01-01T00:00:00Z"})");
}

TEST_F(CommandsTest, ListFillsMissingThreadKeysAndWritesThemBack) {
    Json index{{"box", "INBOX"}, {"items", Json::array({item(5, "Re: Hi", "2024-01-01T00:00:00Z", false)})}};
    // A blank key makes the list command open the stored message, whose Message-ID becomes the
    // thread.
    index["items"][0]["thread"] = "";
    const std::string dirPath = store.boxDir("", "aaaaaaaaaa");
    writeFile(dirPath + "/index.json", index.dump());
    writeFile(dirPath + "/5.eml", "Subject: Re: Hi\r\nMessage-ID: <five@x>\r\n\r\nbody");
    auto r = call(cmdList, {"list", "aaaaaaaaaa", "INBOX"}).at(0);
    EXPECT_EQ(r["items"][0]["thread"], "<five@x>");
    // Loads the index again from disk to show that the key was saved and not just put into the
    // reply.
    EXPECT_EQ(store.loadIndex("", "aaaaaaaaaa").items.at(0).thread, "<five@x>");
}

TEST_F(CommandsTest, UnknownAccountsFail) {
    bool failed = false;
    auto replies = call(cmdList, {"list", "nosuch"}, "", &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(replies.at(0)["error"], "no account \"nosuch\"");
    // The id does occur in accounts.json, yet it must be refused like an unknown one; as a folder
    // name it would mean the parent of the store.
    call(cmdRemove, {"remove", ".."}, "", &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(fileExists(dir.file("mail/accounts.json")));
}

// The second account counts 0 because it has no synced inbox; its one message is in Work and
// already seen.
TEST_F(CommandsTest, UnreadCountsInboxItemsPerAccount) {
    auto r = call(cmdUnread, {"unread"}).at(0);
    EXPECT_EQ(r.dump(), R"({"accounts":{"aaaaaaaaaa":2,"bbbbbbbbbb":0},"ok":true,"unread":2})");
}

// The query is trimmed and its case ignored. The three hits come from two accounts and are ordered
// by date: 3 May 2024, 1 May 2024, then January 2023.
TEST_F(CommandsTest, FindMatchesEveryWordAcrossAccountsNewestFirst) {
    auto r = call(cmdFind, {"find", "  LUNCH  "}).at(0);
    ASSERT_EQ(r["items"].size(), 3u);
    EXPECT_EQ(r["items"][0]["uid"], 9);
    EXPECT_EQ(r["items"][0]["account"], "bbbbbbbbbb");
    EXPECT_EQ(r["items"][0]["accountName"], "Ann@Outlook.example");
    EXPECT_EQ(r["items"][0]["box"], "INBOX");
    EXPECT_EQ(r["items"][1]["uid"], 3);
    EXPECT_EQ(r["items"][1]["accountName"], "Work");
    EXPECT_EQ(r["items"][2]["uid"], 1);
    // All members of the item first, then the hit's own.
    std::vector<std::string> keys;
    for (auto &[k, v] : r["items"][0].items())
        keys.push_back(k);
    EXPECT_EQ(keys.front(), "uid");
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
              (std::vector<std::string>{"account", "accountName", "box"}));

    // The words needn't stand together: uid 9 has both in its subject, while uid 3 has "Lunch" in
    // the subject and "friday" in the snippet.
    EXPECT_EQ(call(cmdFind, {"find", "lunch friday"}).at(0)["items"].size(), 2u);  // snippet counts
    // A query of blanks holds no word, and must give nothing rather than match everything.
    EXPECT_EQ(call(cmdFind, {"find", " "}).at(0).dump(), R"({"items":[],"ok":true})");
}

TEST_F(CommandsTest, FindKeepsTheHundredNewest) {
    Json items = Json::array();
    // The dates rise with the uid, one minute apart, and the index holds the oldest first. Taking
    // the first hundred without sorting would return 1 to 100 instead of 150 down to 51.
    for (int i = 1; i <= 150; ++i)
        items.push_back(item(i, "match", base::Time::fromUnix(1700000000 + i * 60).format().c_str(), false));
    writeFile(store.boxDir("Bulk", "aaaaaaaaaa") + "/index.json", Json{{"box", "Bulk"}, {"items", items}}.dump());
    auto hits = call(cmdFind, {"find", "match"}).at(0)["items"];
    ASSERT_EQ(hits.size(), 100u);
    EXPECT_EQ(hits[0]["uid"], 150);
    EXPECT_EQ(hits[99]["uid"], 51);
}

TEST_F(CommandsTest, AStuckMessageFileHoldsUpNeitherItsListNorOthers) {
    Json index{{"box", "INBOX"}, {"validity", 7}, {"items", Json::array({item(5, "Hi", "2024-01-01T00:00:00Z", false)})}};
    index["items"][0]["thread"] = "";
    const std::string box = store.boxDir("", "aaaaaaaaaa");
    writeFile(box + "/index.json", index.dump());
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a careless
    // read of this message would never return.
    ASSERT_EQ(::mkfifo((box + "/5.eml").c_str(), 0600), 0);

    std::vector<Json> stuck, other;
    ASSERT_TRUE(vesk::testing::finishesWithoutWaitingOn(
        [&] {
            // Both lists run at the same time, each into its own variable, and the join comes
            // before the variables are read.
            std::thread first([&] { stuck = call(cmdList, {"list", "aaaaaaaaaa", "INBOX"}); });
            other = call(cmdList, {"list", "bbbbbbbbbb", "Work"});
            first.join();
        },
        {box + "/5.eml"}));
    // With no Message-ID to read, the thread key falls back to the uid.
    EXPECT_EQ(stuck.at(0)["items"][0]["thread"], "u:5");
    EXPECT_EQ(other.at(0)["items"].size(), 1u);
}

TEST_F(CommandsTest, RepliesAreBuiltInUntilTheFirstSetReplies) {
    auto builtIn = call(cmdReplies, {"replies"}).at(0)["replies"];
    ASSERT_EQ(builtIn.size(), 6u);
    EXPECT_EQ(builtIn[0], "Thanks, got it.");

    // Runs of blanks and line breaks fold into one space and empty texts are dropped. The text
    // that starts with "#" is written out but reads back as a comment, so two of the five remain.
    call(cmdSetReplies, {"set-replies"}, R"(["  two \n  words  ", "", "   ", "#not a reply", "Ok"])");
    EXPECT_EQ(readFile(store.path("replies.txt")), "# Vellora quick replies, one per line\ntwo words\n#not a reply\nOk\n");
    struct stat st{};
    ASSERT_EQ(::stat(store.path("replies.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(call(cmdReplies, {"replies"}).at(0)["replies"], Json::array({"two words", "Ok"}));

    // A saved empty list is not the same as none saved: the file exists, so the built-in replies
    // don't come back.
    call(cmdSetReplies, {"set-replies"}, "[]");
    EXPECT_EQ(call(cmdReplies, {"replies"}).at(0).dump(), R"({"ok":true,"replies":[]})");
}

// The overlong line ends the reading, so "after" is lost as well, while the line before it is kept
// without its carriage return.
TEST_F(CommandsTest, RepliesStopAtAnOverlongLine) {
    writeFile(store.path("replies.txt"), "first\r\n" + std::string(70000, 'x') + "\nafter\n");
    EXPECT_EQ(call(cmdReplies, {"replies"}).at(0)["replies"], Json::array({"first"}));
}

TEST_F(CommandsTest, SetRepliesRefusesWhatIsNoListOfTexts) {
    // No input, an object, a list with a number and text that isn't JSON; none of them may create
    // the file.
    for (const char *input : {"", "{\"a\":1}", "[1]", "nope"}) {
        bool failed = false;
        auto replies = call(cmdSetReplies, {"set-replies"}, input, &failed);
        EXPECT_TRUE(failed) << input;
        EXPECT_FALSE(replies.at(0)["error"].get<std::string>().empty()) << input;
    }
    EXPECT_FALSE(fileExists(store.path("replies.txt")));
}

// Follows a removal through accounts, credentials, tokens and folder, and checks that the other
// account's data and the store itself stay.
TEST_F(CommandsTest, RemoveForgetsTheAccountItsSecretTokensAndFolder) {
    call(cmdRemove, {"remove", "bbbbbbbbbb"});
    auto accounts = store.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id, "aaaaaaaaaa");
    EXPECT_EQ(store.secrets(), (std::map<std::string, std::string>{{"aaaaaaaaaa", "pw1"}}));
    EXPECT_EQ(readFile(store.path("tokens.json")), R"({"zed@other.example":{"access":"z"}})");
    EXPECT_FALSE(fileExists(store.accountDir("bbbbbbbbbb")));
    EXPECT_TRUE(fileExists(store.boxDir("INBOX", "aaaaaaaaaa") + "/index.json"));
    EXPECT_TRUE(fileExists(dir.file("mail")));
}

TEST_F(CommandsTest, RemoveKeepsStoredCredentialsThatAreNoText) {
    writeFile(store.path("secrets.json"),
              R"({"aaaaaaaaaa": "pw1", "bbbbbbbbbb": "pw2", "cccccccccc": {"sealed": "x1", "v": 2}, "dddddddddd": 5})");
    call(cmdRemove, {"remove", "bbbbbbbbbb"});
    // The sealed object and the number are carried over with their types, so the file can't be
    // rewritten from a plain map of strings. The layout is compared too, with two spaces per
    // level.
    EXPECT_EQ(readFile(store.path("secrets.json")),
              "{\n  \"aaaaaaaaaa\": \"pw1\",\n  \"cccccccccc\": {\n    \"sealed\": \"x1\",\n    \"v\": 2\n  },\n"
              "  \"dddddddddd\": 5\n}");
    EXPECT_EQ(store.accounts().size(), 1u);
}

// Each case makes the credentials file unreadable in another way. The command must then fail
// without hanging and leave accounts, mail folder and credentials as they were.
TEST_F(CommandsTest, RemoveChangesNothingWhenTheCredentialsDoNotRead) {
    const std::string secrets = store.path("secrets.json");
    const std::string accountsBefore = readFile(store.path("accounts.json"));
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string content;  // what the file must still hold; empty for no regular file
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(secrets.c_str(), 0600), 0); }, ""},
        {"an endless device", [&] { ASSERT_EQ(vesk::testing::makeEndlessDevice(secrets), 0); }, ""},
        {"too large",
         [&] {
             const int fd = ::open(secrets.c_str(), O_WRONLY | O_CREAT, 0600);
             // Sets the length without writing data, which gives a file one byte over the limit at
             // almost no cost.
             ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(store::kMaxFileBytes) + 1), 0);
             ::close(fd);
         },
         ""},
        {"damaged", [&] { writeFile(secrets, R"({"aaaaaaaaaa": "pw1", "bbbb)"); }, R"({"aaaaaaaaaa": "pw1", "bbbb)"},
        {"no object", [&] { writeFile(secrets, R"(["pw1"])"); }, R"(["pw1"])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(secrets.c_str());
        c.make();
        bool failed = false;
        std::vector<Json> replies;
        ASSERT_TRUE(vesk::testing::finishesWithoutWaitingOn(
            [&] { replies = call(cmdRemove, {"remove", "bbbbbbbbbb"}, "", &failed); }, {secrets}));
        EXPECT_TRUE(failed);
        const std::string error = replies.at(0)["error"];
        // rfind from position 0 tests for a prefix; what follows it depends on the case.
        EXPECT_EQ(error.rfind("The stored passwords couldn't be read, so the account wasn't removed: ", 0), 0u) << error;
        // This holds only if the credentials are read before the account list is written.
        EXPECT_EQ(readFile(store.path("accounts.json")), accountsBefore);
        EXPECT_TRUE(fileExists(store.boxDir("Work", "bbbbbbbbbb") + "/index.json"));
        struct stat st{};
        ASSERT_EQ(::lstat(secrets.c_str(), &st), 0);
        // Reading a FIFO or an endless device back could hang, so those cases check that no small
        // regular file has taken the place of the original.
        if (!c.content.empty())
            EXPECT_EQ(readFile(secrets), c.content);
        else
            EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < 100);
    }
}

// A missing file counts as no credentials, unlike one that can't be read, and is written as an
// empty object.
TEST_F(CommandsTest, RemoveWithoutACredentialsFileStillRemoves) {
    ::unlink(store.path("secrets.json").c_str());
    call(cmdRemove, {"remove", "aaaaaaaaaa"});
    EXPECT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(readFile(store.path("secrets.json")), "{}");
}

// The tokens file is compared byte for byte, so even rewriting it in another layout would fail.
TEST_F(CommandsTest, RemoveOfAPasswordAccountLeavesTokensAlone) {
    const std::string before = readFile(store.path("tokens.json"));
    call(cmdRemove, {"remove", "aaaaaaaaaa"});
    EXPECT_EQ(readFile(store.path("tokens.json")), before);
    EXPECT_FALSE(fileExists(store.accountDir("aaaaaaaaaa")));
    struct stat st{};
    ASSERT_EQ(::stat(store.path("accounts.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vesk::mail
