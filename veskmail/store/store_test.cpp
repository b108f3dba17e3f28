#include "veskmail/store/store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::store {
namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(BoxKey, InboxInAnyCaseAndDigestsOtherwise) {
    struct Case {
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
    EXPECT_NE(boxKey("sent"), boxKey("Sent"));
}

TEST(NewID, TenHexCharactersThatDifferPerCall) {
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
    EXPECT_FALSE(vesk::testing::fileExists(dir.file("not")));
}

TEST(Store, DamagedFilesReadEmpty) {
    TempDir dir;
    Store store(dir.path());
    writeFile(store.path("accounts.json"), "[{\"id\": 12}]");
    writeFile(store.path("secrets.json"), "{\"a\": 1}");
    writeFile(store.boxDir("INBOX", "abc") + "/index.json", "{\"items\": [");
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(store.secrets().empty());
    EXPECT_TRUE(store.loadIndex("INBOX", "abc").items.empty());
}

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
    writeFile(store.path("accounts.json"),
              R"([{"id":"..","email":"up@example.org"},{"id":"a/b","email":"deep@example.org"},)"
              R"({"id":"","email":"none@example.org"},{"id":"0123456789","email":"ok@example.org"}])");
    auto accounts = store.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id, "0123456789");
    EXPECT_FALSE(store.account(".."));
    using namespace std::string_view_literals;
    for (std::string_view id : {".."sv, "."sv, "a/b"sv, "/abs"sv, ""sv, "x\0y"sv})
        EXPECT_FALSE(safeAccountId(id)) << id;
    EXPECT_TRUE(safeAccountId("0123456789"));
}

TEST(Store, SecretsAreWrittenPrivateInKeyOrder) {
    TempDir dir;
    Store store(dir.file("mail"));
    ASSERT_TRUE(store.writeSecrets({{"bbbbbbbbbb", "two"}, {"aaaaaaaaaa", "one"}}));
    EXPECT_EQ(vesk::testing::readFile(store.path("secrets.json")),
              "{\n  \"aaaaaaaaaa\": \"one\",\n  \"bbbbbbbbbb\": \"two\"\n}");
    struct stat st{};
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
    writeFile(store.boxDir("Junk", "abc") + "/index.json", R"({"box":"Junk","validity":-1})");
    writeFile(store.boxDir("Sent", "abc") + "/other.json", "{}");
    writeFile(store.accountDir("abc") + "/boxes.json", "[]");
    std::vector<std::string> seen;
    store.eachIndex("abc", [&](Index &index) { seen.push_back(index.box); });
    // Hex digests ("Work") sort before "inbox"; the damaged Junk index is left out.
    EXPECT_EQ(seen, (std::vector<std::string>{"Work", "INBOX"}));
    store.eachIndex("nosuch", [&](Index &) { ADD_FAILURE(); });
}

}  // namespace
}  // namespace vesk::store
