/*
 * Runs the store against real files in a temporary folder. The tests cover how names become
 * folders, what missing, damaged or odd files read as, what a save or removal leaves on disk, and
 * whether a reader can see a half-written list. Files are often placed by hand instead of through
 * the store, so that the readers meet content the writers would not produce. Reads that could hang
 * on a special file run under a watchdog.
 */
#include "veskmail/store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fifo_watchdog.h"
#include "testing/test_support.h"
#include "veskmail/store/json_file.h"

namespace vesk::store {
namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(BoxKey, InboxInAnyCaseAndDigestsOtherwise) {
    struct Case {
        // A null key stands for a name whose digest is not spelled out; only its length of 12 is
        // checked.
        const char *name, *key;
    } cases[] = {
        {"", "inbox"}, {"INBOX", "inbox"}, {"inbox", "inbox"}, {"Inbox", "inbox"},
        {"Sent", "35f49dcfbfb2"}, {"INBOX.Sent", nullptr},
    };
    for (const auto &c : cases) {
        if (c.key)
            EXPECT_EQ(boxKey(c.name), c.key) << c.name;
        else
            EXPECT_EQ(boxKey(c.name).size(), 12u) << c.name;
    }
    // Folder names other than the inbox depend on case, as servers may hold both mailboxes.
    EXPECT_NE(boxKey("sent"), boxKey("Sent"));
}

TEST(NewID, TenHexCharactersThatDifferPerCall) {
    // Same address twice, so only the time can make the two ids differ.
    std::string a = newID("Ann@Example.org"), b = newID("Ann@Example.org");
    EXPECT_EQ(a.size(), 10u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Store, AMissingRootReadsEmpty) {
    TempDir dir;
    Store store(dir.file("not/there"));
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(store.secrets().empty());
    EXPECT_TRUE(store.boxes("0123456789").empty());
    Index index = store.loadIndex("", "0123456789");
    EXPECT_EQ(index.validity, 0u);
    EXPECT_TRUE(index.items.empty());
    // Reading must not create folders as a side effect.
    EXPECT_FALSE(vesk::testing::fileExists(dir.file("not")));
}

TEST(Store, DamagedFilesReadEmpty) {
    TempDir dir;
    Store store(dir.path());
    // Three kinds of damage: an id of the wrong type, a password that is a number, and JSON that
    // breaks off.
    writeFile(store.path("accounts.json"), "[{\"id\": 12}]");
    writeFile(store.path("secrets.json"), "{\"a\": 1}");
    writeFile(store.boxDir("INBOX", "abc") + "/index.json", "{\"items\": [");
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(store.secrets().empty());
    EXPECT_TRUE(store.loadIndex("INBOX", "abc").items.empty());
}

// Three accounts are saved so that the one being replaced sits in the middle. That tells replacing
// in place from removing and appending, which would move it to the end.
TEST(Store, SavingTheSameAddressInOtherCaseKeepsTheIdInPlace) {
    TempDir dir;
    Store store(dir.path());
    Account first{"aaaaaaaaaa", "First", "first@example.org", false, {}};
    Account ann{"bbbbbbbbbb", "Ann", "ann@example.org", false, {}};
    Account last{"cccccccccc", "Last", "last@example.org", false, {}};
    {
        std::lock_guard lock(store.storeLock());
        ASSERT_TRUE(store.saveAccountLocked(first));
        ASSERT_TRUE(store.saveAccountLocked(ann));
        ASSERT_TRUE(store.saveAccountLocked(last));
        // Comes with an id of its own, which must give way to the stored "bbbbbbbbbb", while name
        // and address are taken from the new record.
        Account again{"dddddddddd", "Ann again", "ANN@Example.ORG", false, {}};
        ASSERT_TRUE(store.saveAccountLocked(again));
    }
    auto accounts = store.accounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[1].id, "bbbbbbbbbb");
    EXPECT_EQ(accounts[1].name, "Ann again");
    EXPECT_EQ(accounts[1].email, "ANN@Example.ORG");
    EXPECT_EQ(accounts[2].id, "cccccccccc");
}

TEST(Store, IdsThatAreNoPlainFolderNameAreIgnored) {
    TempDir dir;
    Store store(dir.file("mail"));
    // Three ids that must be dropped and one good one, which shows that a bad entry does not cost
    // the rest of the list.
    writeFile(store.path("accounts.json"),
              R"([{"id":"..","email":"up@example.org"},{"id":"a/b","email":"deep@example.org"},)"
              R"({"id":"","email":"none@example.org"},{"id":"0123456789","email":"ok@example.org"}])");
    auto accounts = store.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id, "0123456789");
    EXPECT_FALSE(store.account(".."));
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of "x\0y"; as a C string it would end at the NUL and
    // pass as plain "x".
    for (std::string_view id : {".."sv, "."sv, "a/b"sv, "/abs"sv, ""sv, "x\0y"sv})
        EXPECT_FALSE(safeAccountId(id)) << id;
    EXPECT_TRUE(safeAccountId("0123456789"));
}

TEST(Store, SecretsAreWrittenPrivateInKeyOrder) {
    TempDir dir;
    Store store(dir.file("mail"));
    // The folder "mail" does not exist yet, so the write must also create it, and its mode is
    // checked below.
    ASSERT_TRUE(store.writeSecrets({{"bbbbbbbbbb", "two"}, {"aaaaaaaaaa", "one"}}));
    EXPECT_EQ(vesk::testing::readFile(store.path("secrets.json")),
              "{\n  \"aaaaaaaaaa\": \"one\",\n  \"bbbbbbbbbb\": \"two\"\n}");
    struct stat st{};
    // The mode is masked to the permission bits, because st_mode also carries the file type.
    ASSERT_EQ(::stat(store.path("secrets.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(store.secrets().at("aaaaaaaaaa"), "one");
}

TEST(Store, EachIndexHandsOverTheIndexesThatReadInFolderOrder) {
    TempDir dir;
    Store store(dir.path());
    writeFile(store.boxDir("Work", "abc") + "/index.json", R"({"box":"Work"})");
    writeFile(store.boxDir("", "abc") + "/index.json", R"({"box":"INBOX"})");
    // The negative validity fails the decoding, so this index must be skipped without stopping the
    // walk.
    writeFile(store.boxDir("Junk", "abc") + "/index.json", R"({"box":"Junk","validity":-1})");
    // A mailbox folder without an index.json, and below it a plain file beside the folders;
    // neither may lead to a visit.
    writeFile(store.boxDir("Sent", "abc") + "/other.json", "{}");
    writeFile(store.accountDir("abc") + "/boxes.json", "[]");
    std::vector<std::string> seen;
    store.eachIndex("abc", [&](Index &index) { seen.push_back(index.box); });
    // Hex digests ("Work") sort before "inbox"; the damaged Junk index is left out.
    EXPECT_EQ(seen, (std::vector<std::string>{"Work", "INBOX"}));
    // An account without a folder gives no visit and no exception.
    store.eachIndex("nosuch", [&](Index &) { ADD_FAILURE(); });
}

// What a store file can be instead of a file the engine wrote.
enum class Stand { Fifo, DevZero, Oversized };

// Returns void because the ASSERT macros leave the function with a bare return. A failure here
// therefore ends only this helper and not the calling test.
void putInPlace(const std::string &path, Stand stand) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    switch (stand) {
    case Stand::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case Stand::DevZero:
        ASSERT_EQ(vesk::testing::makeEndlessDevice(path), 0) << path;
        break;
    case Stand::Oversized: {
        // Sparse, so the test writes nothing of it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0) << path;
        // One byte over the limit, the smallest size that must be refused;
        // AMessageFileUpToTheLimitReads checks the limit itself.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxFileBytes) + 1), 0);
        ::close(fd);
        break;
    }
    }
}

// Opening a FIFO for reading normally waits for a writer, and an endless device never reaches its
// end. A reader that opened or read these naively would hang, so the test demands an answer as
// well as the right one.
TEST(Store, FilesThatAreNoRegularFileOfASaneSizeReadAsMissingAtOnce) {
    for (Stand stand : {Stand::Fifo, Stand::DevZero, Stand::Oversized}) {
        SCOPED_TRACE(static_cast<int>(stand));
        // A new folder for each kind, since mkfifo fails on a path that already exists.
        TempDir dir;
        Store store(dir.path());
        const std::string box = store.boxDir("", "abc");
        const std::vector<std::string> files = {store.path("accounts.json"), store.path("secrets.json"),
                                                store.path("replies.txt"),   store.accountDir("abc") + "/boxes.json",
                                                box + "/index.json",         box + "/7.eml"};
        for (const auto &file : files)
            putInPlace(file, stand);
        std::optional<std::vector<std::string>> replies;
        // Starts as true so that the check below fails if the read never ran.
        bool messageRead = true;
        ASSERT_TRUE(vesk::testing::finishesWithoutWaitingOn(
            [&] {
                EXPECT_TRUE(store.accounts().empty());
                EXPECT_TRUE(store.secrets().empty());
                EXPECT_TRUE(store.boxes("abc").empty());
                EXPECT_TRUE(store.loadIndex("", "abc").items.empty());
                replies = store.quickReplies();
                messageRead = store.message("", "abc", 7).ok();
            },
            files));
        // Null and not an empty list: quickReplies() tells an unreadable file from one that holds
        // no replies.
        EXPECT_FALSE(replies);
        EXPECT_FALSE(messageRead);
    }
}

// Removal rewrites the account list, so a list that did not read must stop it before the password
// or the folder is touched.
TEST(Store, RemovingChangesNothingWhenTheAccountListDoesNotRead) {
    const std::string secretsText = R"({"aaaaaaaaaa": "pw1", "bbbbbbbbbb": "pw2"})";
    const Account gone{"aaaaaaaaaa", "", "a@x.example", false, {}};
    struct Case {
        const char *what;
        // Puts the unusable account list at the given path.
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"damaged", [](const std::string &file) { writeFile(file, R"([{"id": "aaaaaaaaaa", "email": )"); }},
        {"a FIFO", [](const std::string &file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"too large", [](const std::string &file) { putInPlace(file, Stand::Oversized); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Store store(dir.path());
        // The text is compact, while the store writes secrets.json indented. Even a rewrite with
        // the same members would therefore change the bytes compared below.
        writeFile(store.path("secrets.json"), secretsText);
        writeFile(store.boxDir("", gone.id) + "/index.json", "{}");
        c.make(store.path("accounts.json"));
        base::Result<void> removed;
        ASSERT_TRUE(vesk::testing::finishesWithoutWaitingOn([&] { removed = store.removeAccount(gone); },
                                                         {store.path("accounts.json")}));
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().kind(), base::ErrorKind::User);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the cause after it open.
        EXPECT_EQ(removed.error().message().rfind("The account list couldn't be read, so the account wasn't removed: ", 0),
                  0u);
        EXPECT_EQ(vesk::testing::readFile(store.path("secrets.json")), secretsText);
        // The index inside the account's folder stands for the folder, which must survive as well.
        EXPECT_TRUE(vesk::testing::fileExists(store.boxDir("", gone.id) + "/index.json"));
    }
}

TEST(Store, AMessageFileUpToTheLimitReads) {
    TempDir dir;
    Store store(dir.path());
    const std::string eml = store.boxDir("", "abc") + "/7.eml";
    // Exactly kMaxFileBytes long, so a limit that excluded its own value would fail here.
    vesk::testing::writeFile(eml, std::string(kMaxFileBytes, 'x'));
    auto message = store.message("", "abc", 7);
    ASSERT_TRUE(message) << message.error().message();
    EXPECT_EQ(message->size(), kMaxFileBytes);
}

// One thread saves two lists in turn while four others read. A read may give either list but never
// a mix, a shortened list or a missing file.
TEST(Store, QuickRepliesReadWhileBeingSavedAreAlwaysAWholeList) {
    TempDir dir;
    Store store(dir.file("mail"));
    // Two lists of different lengths, so a partial file cannot pass for either.
    std::vector<std::string> shortList(50, "See you at the station at noon."), longList(400, "Thanks, that works.");
    // Saved before the threads start, so a missing file can't be an innocent early read.
    ASSERT_TRUE(store.writeQuickReplies(shortList));

    constexpr int kWrites = 200, kReadsPerReader = 750, kReaders = 4;
    // Atomic because several readers count at once; the totals are checked on the main thread
    // after the joins.
    std::atomic<int> partial{0}, writeFailures{0};
    std::thread writer([&] {
        // Even rounds write the long list and odd ones the short one, so each save changes the
        // content, beginning with the first over the short list above.
        for (int i = 0; i < kWrites; ++i)
            if (!store.writeQuickReplies(i % 2 ? shortList : longList))
                writeFailures.fetch_add(1);
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < kReadsPerReader; ++i) {
                auto replies = store.quickReplies();
                // An absent list counts as a failure too, which catches a save that removes the
                // old file before the new one is in place.
                if (!replies || (*replies != shortList && *replies != longList))
                    partial.fetch_add(1);
            }
        });
    writer.join();
    for (auto &reader : readers)
        reader.join();
    EXPECT_EQ(writeFailures.load(), 0);
    // 4 readers with 750 reads each give 3000 in the message.
    EXPECT_EQ(partial.load(), 0) << "of " << kReaders * kReadsPerReader << " reads";
    // No temporary file may be left beside the list after the last save.
    EXPECT_FALSE(vesk::testing::fileExists(store.path("replies.txt.tmp")));
}

}  // namespace
}  // namespace vesk::store
