/*
 * Checks dispatch against a small table whose two functions only record their arguments, and
 * checks the real table for the names and flags it holds. runServed turns a failed request back
 * into its error sentence, so a case can compare text, while seen and runs show whether a command
 * started and with what.
 */
#include "veskmail/cmd/vesk-mail/dispatcher.h"

#include <set>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"

namespace vesk::mail {
namespace {

class DispatcherTest : public ::testing::Test {
protected:
    // Both entries record alike and differ only in takesUid, so a different outcome for the same
    // words comes from the number check.
    DispatcherTest() : store(dir.path()) {
        table["read"] = {[this](Req &, const Args &a) { seen = a; ++runs; }, true};
        table["sync"] = {[this](Req &, const Args &a) { seen = a; ++runs; }, false};
    }

    // Runs a served request; the failure sentence, or empty after success.
    std::string runServed(const std::vector<std::string> &words) {
        CapturingSink sink;
        Req req(base::Context(), 3, nullptr, true, sink, store);
        try {
            run(req, words, table);
        } catch (const ReqFailed &) {
            // A failure has to leave exactly one line, carrying the request's id 3 and the
            // sentence under data.error.
            auto lines = sink.lines();
            EXPECT_EQ(lines.size(), 1u);
            auto json = base::parseJson(lines.at(0));
            EXPECT_EQ((*json)["id"], 3);
            return (*json)["data"]["error"].get<std::string>();
        }
        return "";
    }

    vesk::testing::TempDir dir;
    store::Store store;
    CommandTable table;
    Args seen;
    int runs = 0;
};

TEST_F(DispatcherTest, TheMessageNumberIsCheckedOnlyForCommandsThatTakeOne) {
    // The number must fit 32 bits: 4294967295 passes, even with leading zeros, and 4294967296 is
    // refused. Signs, spaces and trailing letters are refused too, not skipped. The sync row has a
    // word 3 that is no number, which must not matter.
    struct Case {
        std::vector<std::string> words;
        std::string failure;
    } cases[] = {
        {{"read", "a", "b", "12"}, ""},
        {{"read", "a", "b", "0004294967295"}, ""},
        {{"read", "a", "b"}, "bad message number \"\""},
        {{"read", "a", "b", "12x"}, "bad message number \"12x\""},
        {{"read", "a", "b", "+12"}, "bad message number \"+12\""},
        {{"read", "a", "b", "-1"}, "bad message number \"-1\""},
        {{"read", "a", "b", "4294967296"}, "bad message number \"4294967296\""},
        {{"read", "a", "b", " 1"}, "bad message number \" 1\""},
        {{"sync", "a", "INBOX", "more"}, ""},
    };
    for (const auto &c : cases) {
        int before = runs;
        EXPECT_EQ(runServed(c.words), c.failure) << c.words.back();
        EXPECT_EQ(runs, before + (c.failure.empty() ? 1 : 0)) << c.words.back();
    }
    // The last row ran sync, which left seen.uid at 0, so read runs once more to check the parsed
    // value.
    runServed({"read", "a", "b", "4294967295"});
    EXPECT_EQ(seen.uid, 4294967295u);
}

TEST_F(DispatcherTest, MissingWordsReadEmptyAndSurplusOnesAreKept) {
    runServed({"sync", "a"});
    EXPECT_EQ(seen.word(1), "a");
    EXPECT_EQ(seen.word(2), "");
    EXPECT_EQ(seen.word(9), "");
}

TEST_F(DispatcherTest, UnknownCommandsFailServedRequestsAndAreReportedOnTheCommandLine) {
    EXPECT_EQ(runServed({"nosuch"}), "unknown mail action \"nosuch\"");
    // With no words at all, word 0 reads as empty text and is looked up like a name.
    EXPECT_EQ(runServed({}), "unknown mail action \"\"");
    EXPECT_EQ(runServed({"SYNC"}), "unknown mail action \"SYNC\"");
    EXPECT_EQ(runServed({"serve"}), "unknown mail action \"serve\"");

    CapturingSink sink;
    Req cli(base::Context(), 0, nullptr, false, sink, store);
    EXPECT_EQ(run(cli, {"nosuch"}, table), RunOutcome::UnknownCommand);
    EXPECT_TRUE(sink.lines().empty());
}

TEST(CommandTable, EveryUsageCommandAndTheHiddenOnesExist) {
    for (const char *name : {"detect", "add", "ms-signin", "accounts", "remove", "sync", "search", "list", "unread",
                             "read", "seen", "unseen", "delete", "archive", "move", "send", "replies", "set-replies",
                             "find", "prefetch", "phone-setup", "contacts-phone", "files-phone"})
        EXPECT_TRUE(commands().count(name)) << name;
    // serve stands in the usage line but has no table entry, so run treats it as unknown.
    EXPECT_FALSE(commands().count("serve"));
    for (const char *name : {"read", "seen", "unseen", "delete", "archive", "move"})
        EXPECT_TRUE(commands().at(name).takesUid) << name;
    for (const char *name : {"sync", "search", "list", "find"})
        EXPECT_FALSE(commands().at(name).takesUid) << name;
}

TEST(CommandTable, OnlyTheCommandsThatTouchNoServerAreLocal) {
    // Compared with every table entry in both directions: a new command that sets local fails here
    // until its name is added.
    const std::set<std::string> local{"list", "remove", "replies", "accounts", "set-replies"};
    for (const auto &[name, command] : commands())
        EXPECT_EQ(command.local, local.count(name) == 1) << name;
}

}  // namespace
}  // namespace vesk::mail
