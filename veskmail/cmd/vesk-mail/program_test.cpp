// The vesk-mail program itself, on a store of its own.
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/child_program.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/serve_process.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using vesk::testing::ProcessOptions;
using vesk::testing::ProcessResult;
using vesk::testing::TempDir;

// Runs the built vesk-mail program as a child process and checks its exit status, its exact output
// and what it leaves on disk. mail() starts the child with a store under the test's temporary
// folder, feeds it the input and collects the result. Two tests drive a process themselves: one
// keeps serve's input open until the answer has been read, the other kills a save midway. The
// temporary folder lasts for the whole test, so successive runs in one test see the same store.
class ProgramTest : public ::testing::Test {
protected:
    // Takes only the words after the program's name; the path of the built program is put in
    // front, so {"read", "a"} runs as path, read, a.
    ProcessResult mail(std::vector<std::string> words, std::string input = "") {
        words.insert(words.begin(), vesk::testing::builtProgram("vesk-mail"));
        ProcessOptions options;
        options.env["VESK_MAIL_DIR"] = dir.file("mail");
        // No Microsoft app registration, whatever the build's own.
        options.env["VESK_MS_CLIENT_ID"] = " ";
        options.input = std::move(input);
        options.timeout = std::chrono::seconds(60);
        return vesk::testing::runProcess(words, options);
    }

    mode_t modeOf(const std::string &path) {
        // The mask drops the file type and keeps the permission bits. A failed stat is a test
        // failure of its own, and the zeroed struct then yields 0.
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    }

    TempDir dir;
};

TEST_F(ProgramTest, NoWordsPrintsTheUsageWithStatusTwo) {
    // Status 2 stands for wrong usage, told on the error stream with standard output left empty. A
    // command that was recognised but failed gives 1 and a JSON line on standard output, as the
    // tests below show.
    auto r = mail({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "usage: vesk-mail serve|detect|add|ms-signin|accounts|remove|sync|search|list|unread|read|seen|unseen|"
              "delete|archive|move|send|replies|set-replies\n");
    EXPECT_EQ(mail({"nosuch"}).exitCode, 2);
}

TEST_F(ProgramTest, ABadMessageNumberFailsBeforeTheAccountIsLookedUp) {
    // The store has no account "a", so a lookup made first would answer with the unknown account
    // instead. "12x" must be refused as a whole, not read as 12, and a number left out counts as
    // an empty one.
    struct Case {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"read", "a", "b", "12x"}, "{\"error\":\"bad message number \\\"12x\\\"\",\"ok\":false}\n"},
        {{"read", "a", "b"}, "{\"error\":\"bad message number \\\"\\\"\",\"ok\":false}\n"},
        {{"move", "a", "b", "x", "Archive"}, "{\"error\":\"bad message number \\\"x\\\"\",\"ok\":false}\n"},
    };
    for (const auto &c : cases) {
        auto r = mail(c.words);
        EXPECT_EQ(r.exitCode, 1) << c.out;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(ProgramTest, CommandLineRepliesAreBareLines) {
    // Bare means the reply object alone: no "data" wrapper, no id and no closing "done" line,
    // unlike the answers of serve further down.
    auto r = mail({"accounts"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "{\"accounts\":[],\"ok\":true}\n");

    auto missing = mail({"remove", "nosuch"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "{\"error\":\"no account \\\"nosuch\\\"\",\"ok\":false}\n");

    // The blank client id set by mail() counts as no registration, which is what leads to this
    // answer.
    auto server = mail({"ms-signin", "a@example.test"});
    EXPECT_EQ(server.exitCode, 1);
    EXPECT_EQ(server.out, "{\"error\":\"Signing in to Hotmail and Outlook accounts isn't available in this version "
                          "of Vellora yet.\",\"ok\":false}\n");

    // The surplus word "more" is no usage error: the command still runs as far as the account
    // lookup.
    auto sync = mail({"sync", "a", "INBOX", "more"});
    EXPECT_EQ(sync.exitCode, 1);
    EXPECT_EQ(sync.out, "{\"error\":\"no account \\\"a\\\"\",\"ok\":false}\n");
}

TEST_F(ProgramTest, ReadTakesNoPictureFromTheLocalNetwork) {
    // The message file is written straight into the store's folder for INBOX, without an index,
    // which read can cope with.
    const std::string box = dir.file("mail/aaaaaaaaaa/inbox");
    vesk::testing::writeFile(dir.file("mail/accounts.json"),
                             R"([{"id": "aaaaaaaaaa", "name": "A", "email": "a@example.org", "kind": "password"}])");
    // Loopback in three spellings: an IPv4 literal, an IPv6 literal and a host name that has to be
    // resolved first.
    const std::vector<std::string> urls = {"http://127.0.0.1:9/a.png", "http://[::1]:9/b.png",
                                           "http://localhost:9/c.png"};
    std::string html;
    for (const auto &url : urls)
        html += "<img src=\"" + url + "\">";
    vesk::testing::writeFile(box + "/5.eml", "Subject: Hi\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>" + html + "\r\n");

    auto r = mail({"read", "aaaaaaaaaa", "INBOX", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // One reply comes before the pictures and one after them; more can lie between if the fetch
    // lasts long enough for an update.
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_NE(lines.front().find("\"loadingImages\":true"), std::string::npos);
    // Keys are written in alphabetical order, so "images" stands directly before "loadingImages"
    // and one search covers both.
    EXPECT_NE(lines.back().find("\"images\":true,\"loadingImages\":false"), std::string::npos) << lines.back();
    // Refused for good: each URL has its skip marker, no picture came.
    std::size_t markers = 0;
    // Checking the extensions alone would also pass on an empty folder, so the markers are counted
    // against the URLs as well.
    for (const auto &entry : std::filesystem::directory_iterator(box + "/5.files/web")) {
        EXPECT_EQ(entry.path().extension(), ".skip") << entry.path();
        ++markers;
    }
    EXPECT_EQ(markers, urls.size());
}

TEST_F(ProgramTest, ServeAnswersAccountsExactly) {
    // The word after "serve" is accepted and changes nothing in the answer.
    vesk::mail::ServeProcess engine(dir.file("mail"), {"serve", "now"});
    engine.send("{\"id\":7,\"args\":[\"accounts\"]}\n");
    // The answer is read before the input is closed; closing it is then what lets serve end with
    // status 0.
    std::string out = engine.readUntilDone(1, std::chrono::seconds(60));
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0);
    // Each line carries the request's id: first the reply wrapped in "data", then the line that
    // closes the request.
    EXPECT_EQ(out, "{\"data\":{\"accounts\":[],\"ok\":true},\"id\":7}\n{\"done\":true,\"id\":7,\"ok\":true}\n");
}

TEST_F(ProgramTest, ServeIgnoresLinesThatAreNoRequestAndCancelLines) {
    // The third line has the id and args of a proper request, but its "cancel" key makes it a
    // cancel line, so accounts isn't answered. No request 9 is running, and that passes silently
    // too.
    auto r = mail({"serve"}, "not json\n\n{\"cancel\":9,\"id\":10,\"args\":[\"accounts\"]}\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    auto empty = mail({"serve"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
}

TEST_F(ProgramTest, StoreFilesArePrivate) {
    ::umask(022);
    auto r = mail({"set-replies"}, "[\"On my way.\"]");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "{\"ok\":true}\n");
    // Under the umask 022 set above, default modes would come out as 0755 and 0644. Finding 0700
    // and 0600 shows that the program narrows them itself.
    EXPECT_EQ(modeOf(dir.file("mail")), 0700u);
    EXPECT_EQ(modeOf(dir.file("mail/replies.txt")), 0600u);
    EXPECT_EQ(mail({"replies"}).out, "{\"ok\":true,\"replies\":[\"On my way.\"]}\n");

    vesk::testing::writeFile(dir.file("mail/accounts.json"),
                             R"([{"id":"aaaaaaaaaa","email":"a@x.example"},{"id":"bbbbbbbbbb","email":"b@x.example"}])");
    vesk::testing::writeFile(dir.file("mail/aaaaaaaaaa/inbox/index.json"), "{}");
    auto removed = mail({"remove", "aaaaaaaaaa"});
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_EQ(modeOf(dir.file("mail/accounts.json")), 0600u);
    // The test never writes secrets.json, so the file checked here was made by the program's own
    // runs.
    EXPECT_EQ(modeOf(dir.file("mail/secrets.json")), 0600u);
    EXPECT_FALSE(vesk::testing::fileExists(dir.file("mail/aaaaaaaaaa")));
}

TEST_F(ProgramTest, RemoveNeverLeavesTheStore) {
    // A damaged accounts.json must not turn remove into a deletion elsewhere.
    vesk::testing::writeFile(dir.file("outside/keep.txt"), "precious");
    vesk::testing::writeFile(dir.file("mail/accounts.json"),
                             R"([{"id":"..","email":"a@x.example"},{"id":"../outside","email":"b@x.example"}])");
    // Both ids are listed in accounts.json, so an unknown account isn't what stops them. Joined to
    // the store's path, ".." would name the folder around the store and "../outside" the folder
    // holding keep.txt.
    for (const char *id : {"..", "../outside"}) {
        auto r = mail({"remove", id});
        EXPECT_EQ(r.exitCode, 1) << id;
    }
    EXPECT_TRUE(vesk::testing::fileExists(dir.file("outside/keep.txt")));
    // Following ".." would have deleted the store along with its surroundings, so accounts.json
    // must survive too.
    EXPECT_TRUE(vesk::testing::fileExists(dir.file("mail/accounts.json")));
}

TEST_F(ProgramTest, SetRepliesKilledWhileSavingLeavesTheOldOrTheNewList) {
    // Large enough that a save takes a while; the old list is short, so
    // neither can pass for the other or for a part of it.
    std::string newList = "[";
    // Each entry is 90 letters in quotes, plus a comma after the first: about 1.86 MB in all. The
    // letter changes from one entry to the next.
    for (int i = 0; i < 20000; ++i)
        newList += (i ? ",\"" : "\"") + std::string(90, static_cast<char>('a' + i % 26)) + "\"";
    newList += "]";
    vesk::testing::writeFile(dir.file("new.json"), newList);
    // Both lists are saved once undisturbed, to learn the exact text the program stores for each;
    // the JSON given as input is not what gets compared.
    ASSERT_EQ(mail({"set-replies"}, "[\"On my way.\"]").exitCode, 0);
    const std::string replies = dir.file("mail/replies.txt");
    const std::string oldText = vesk::testing::readFile(replies);
    ASSERT_EQ(mail({"set-replies"}, newList).exitCode, 0);
    const std::string newText = vesk::testing::readFile(replies);

    constexpr int kTries = 10;
    int torn = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Every try starts from the old list again, and the stat below is taken after this write
        // so that the write itself isn't mistaken for the save.
        vesk::testing::writeFile(replies, oldText);
        struct stat before{};
        ASSERT_EQ(::stat(replies.c_str(), &before), 0);
        // exec replaces the shell with vesk-mail, so the kill below hits the saving program
        // itself. The two words after the script become $0 and $1.
        vesk::testing::ChildProgram saver(
            {"/bin/sh", "-c", "exec \"$0\" set-replies < \"$1\"", vesk::testing::builtProgram("vesk-mail"),
             dir.file("new.json")},
            {{"VESK_MAIL_DIR", dir.file("mail")}});
        // Killed the moment the file is seen to change, when a save in place
        // has only just begun; bounded by the save's own end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && !saver.waitForExit(std::chrono::milliseconds(0))) {
            struct stat now{};
            // A new inode means the file was replaced by another, a new size or time that it was
            // written in place. A failed stat counts as no change yet, and the loop goes on.
            if (::stat(replies.c_str(), &now) == 0 &&
                (now.st_ino != before.st_ino || now.st_size != before.st_size ||
                 now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_mtim.tv_sec != before.st_mtim.tv_sec))
                break;
        }
        saver.kill();
        const std::string after = vesk::testing::readFile(replies);
        // A kill may come before or after the new list takes effect, so either full text is fine;
        // anything else is a half-written file.
        if (after != oldText && after != newText)
            ++torn;
    }
    EXPECT_EQ(torn, 0) << "of " << kTries << " saves";
}

}  // namespace
