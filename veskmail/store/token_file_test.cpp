/*
 * Checks the token store against real files in a temporary directory, comparing both what the
 * methods return and the text left on disk. The cases cover key casing and file mode, damaged
 * files and entries, a renewal that races with another change, exact-name removal, and concurrent
 * writers. Entries are compared as whole tokens or by access token, so the helper's fixed refresh
 * token and expiry let a test vary only the access token.
 */
#include "veskmail/store/token_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::store {
namespace {

using vesk::testing::readFile;
using vesk::testing::writeFile;

Token token(const std::string &access, const std::string &refresh = "r", std::int64_t expiry = 1700000000) {
    // The half second and the one-hour offset make the round trip cover fractions and zones:
    // 1700000000 is 22:13:20 UTC, written as 23:13:20.5+01:00.
    return {access, refresh, base::Time::fromUnix(expiry, 500000000, 3600)};
}

class TokenFileTest : public ::testing::Test {
protected:
    vesk::testing::TempDir dir;
    std::string path = dir.file("mail/tokens.json");
};

TEST_F(TokenFileTest, PutWritesCompactOwnerOnlyEntriesThatAnyLetterCaseFinds) {
    TokenFile file(path);
    ASSERT_TRUE(file.put("Ann@Outlook.COM", token("a1")));
    EXPECT_EQ(readFile(path),
              R"({"ann@outlook.com":{"Access":"a1","Refresh":"r","Expiry":"2023-11-14T23:13:20.5+01:00"}})");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const char *address : {"ann@outlook.com", "ANN@outlook.com", "Ann@Outlook.COM"}) {
        auto got = TokenFile(path).get(address);
        ASSERT_TRUE(got) << address;
        EXPECT_EQ(*got, token("a1")) << address;
    }
    // Another casing must reach the same key, so this overwrites a1 instead of adding a second
    // entry.
    ASSERT_TRUE(file.put("ANN@outlook.com", token("a2")));
    EXPECT_EQ(file.get("ann@outlook.com")->access, "a2");
    EXPECT_FALSE(file.get("bob@outlook.com"));
}

TEST_F(TokenFileTest, ADamagedFileReadsAsEmptyAndThePutLeavesOneEntry) {
    // Text that does not parse, two valid JSON values that are not objects, and an empty file.
    const char *damaged[] = {"{not json", "[1, 2]", "\"text\"", ""};
    for (const char *text : damaged) {
        writeFile(path, text);
        TokenFile file(path);
        EXPECT_FALSE(file.get("ann@outlook.com")) << text;
        ASSERT_TRUE(file.put("ann@outlook.com", token("a"))) << text;
        // Position 0 means the new entry opens the file, so nothing of the damaged text is left in
        // front of it.
        EXPECT_EQ(readFile(path).find("{\"ann@outlook.com\":"), 0u) << text;
        EXPECT_TRUE(file.get("ann@outlook.com")) << text;
    }
}

TEST_F(TokenFileTest, AnEntryOfTheWrongShapeIsNotATokenButSurvivesOtherWrites) {
    writeFile(path, R"({"ann@outlook.com": {"Access": 5}, "x@live.com": "text"})");
    TokenFile file(path);
    EXPECT_FALSE(file.get("ann@outlook.com"));
    EXPECT_FALSE(file.get("x@live.com"));
    ASSERT_TRUE(file.put("bob@outlook.com", token("b")));
    const std::string text = readFile(path);
    // The space after the colon is gone because the whole file was encoded again, yet the value 5
    // is kept as it was read.
    EXPECT_NE(text.find(R"("ann@outlook.com":{"Access":5})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("x@live.com":"text")"), std::string::npos) << text;
}

TEST_F(TokenFileTest, ReplaceWritesOnlyOverTheEntryTheRenewalStartedFrom) {
    struct Case {
        const char *name;
        // Runs between the first put and the replace, standing in for what another caller does
        // while a renewal is under way.
        std::function<void(const TokenFile &)> meanwhile;
        bool replaced;
        const char *stored;  // access token left in the file; null: no entry
    } cases[] = {
        {"unchanged", [](const TokenFile &) {}, true, "new"},
        {"removed", [](const TokenFile &f) { ASSERT_TRUE(f.erase({"ann@outlook.com"})); }, false, nullptr},
        {"signed in again", [](const TokenFile &f) { ASSERT_TRUE(f.put("ann@outlook.com", token("other"))); },
         false, "other"},
    };
    for (const auto &c : cases) {
        // Starts every case without a file, so an entry left by the previous case cannot affect
        // the result.
        std::filesystem::remove(path);
        TokenFile file(path);
        ASSERT_TRUE(file.put("Ann@Outlook.com", token("old")));
        c.meanwhile(file);
        auto replaced = file.replace("ANN@outlook.com", token("old"), token("new"));
        // Tests only that the call did not fail; a refused replacement is still a success holding
        // false, which the next line checks.
        ASSERT_TRUE(replaced) << c.name;
        EXPECT_EQ(*replaced, c.replaced) << c.name;
        auto stored = file.get("ann@outlook.com");
        if (c.stored) {
            ASSERT_TRUE(stored) << c.name;
            EXPECT_EQ(stored->access, c.stored) << c.name;
        } else {
            EXPECT_FALSE(stored) << c.name;
        }
    }
}

TEST_F(TokenFileTest, EraseDeletesTheNamedMembersAndLeavesAFileThatDoesNotReadAlone) {
    // The two spellings of one address are separate members, and both go only because erase
    // matches names exactly without lower-casing them. The remaining entry has a lower-case
    // "access" and is carried over without being decoded.
    writeFile(path, R"({"zed@other.example": {"access": "z"}, "ann@outlook.com": {}, "Ann@Outlook.com": {}})");
    ASSERT_TRUE(TokenFile(path).erase({"ann@outlook.com", "Ann@Outlook.com"}));
    EXPECT_EQ(readFile(path), R"({"zed@other.example":{"access":"z"}})");

    writeFile(path, "{broken");
    ASSERT_TRUE(TokenFile(path).erase({"ann@outlook.com"}));
    EXPECT_EQ(readFile(path), "{broken");
}

// Eight threads put ten different addresses each, so 80 entries must remain. With a lock per
// TokenFile value, two threads could load the same object and the later write would drop the
// other's entry.
TEST_F(TokenFileTest, WritersThroughSeparateValuesLoseNoEntry) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            for (int j = 0; j < 10; ++j)
                ASSERT_TRUE(TokenFile(path).put("u" + std::to_string(i) + "-" + std::to_string(j) + "@live.com",
                                                token("a")));
        });
    for (auto &writer : writers)
        writer.join();
    // Reads through another spelling of the path, which fileLock reduces to the same key, once all
    // writers have joined.
    TokenFile file(dir.file("mail/../mail/tokens.json"));
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 10; ++j)
            EXPECT_TRUE(file.get("u" + std::to_string(i) + "-" + std::to_string(j) + "@live.com")) << i << " " << j;
}

}  // namespace
}  // namespace vesk::store
