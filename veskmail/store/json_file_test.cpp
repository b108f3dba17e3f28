/*
 * Runs the JSON store functions on real files in temporary folders: modes, leftovers of an earlier
 * write, a failing write, writers racing for one path, and input that cannot be read.
 */
#include "veskmail/store/json_file.h"

#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::store {
namespace {

using base::Json;
using vesk::testing::ScopedUmask;
using vesk::testing::TempDir;

mode_t modeOf(const std::string &path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
}

TEST(WriteJSON, CreatesMissingFoldersPrivateAndTheFileWithItsMode) {
    ScopedUmask mask(022);
    TempDir dir;
    std::string path = dir.file("root/acct/inbox/index.json");
    ASSERT_TRUE(writeJSON(path, Json::object({{"box", "INBOX"}}), 0600));

    EXPECT_EQ(vesk::testing::readFile(path), "{\n  \"box\": \"INBOX\"\n}");
    EXPECT_EQ(modeOf(path), 0600u);
    for (const char *folder : {"root", "root/acct", "root/acct/inbox"})
        EXPECT_EQ(modeOf(dir.file(folder)), 0700u) << folder;
    EXPECT_FALSE(vesk::testing::fileExists(path + ".tmp"));
}

// Opening an existing file ignores the mode passed to open, so the 0600 here depends on
// replaceFile setting it again.
TEST(WriteJSON, AStaleTemporaryIsOverwrittenAndGetsTheMode) {
    TempDir dir;
    std::string path = dir.file("accounts.json");
    vesk::testing::writeFile(path + ".tmp", "half a fi");
    ::chmod((path + ".tmp").c_str(), 0644);

    ASSERT_TRUE(writeJSON(path, Json::array(), 0600));
    EXPECT_EQ(vesk::testing::readFile(path), "[]");
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(WriteJSON, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    std::string path = dir.file("accounts.json");
    ASSERT_TRUE(writeJSON(path, Json::array({1}), 0600));
    // A folder in the temporary's place makes the write fail.
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);
    // The open of the ".tmp" path fails before anything touches the old file.
    EXPECT_FALSE(writeJSON(path, Json::array({2}), 0600));
    EXPECT_EQ(vesk::testing::readFile(path), "[\n  1\n]");
}

TEST(WriteJSON, ConcurrentWritersOfOnePathNeverLeaveAMixedFile) {
    TempDir dir;
    std::string path = dir.file("acct/boxes.json");
    std::vector<Json> values;
    // Each value has a letter and a length of its own, from 100 to 7079 characters, so a mix of
    // two writes cannot equal any of them.
    for (int i = 0; i < 8; ++i)
        values.push_back(Json::array({std::string(static_cast<std::size_t>(100 + i * 997), static_cast<char>('a' + i))}));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    // Without the lock in replaceFile, one writer's rename could take away the ".tmp" another is
    // about to rename, which would count as a failure.
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                if (!writeJSON(path, values[static_cast<std::size_t>(t)], 0600))
                    failures.fetch_add(1);
        });
    }
    for (auto &w : writers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    auto read = readJSON(path);
    ASSERT_TRUE(read) << read.error().message();
    // The last writer is not known in advance, so any one whole value will do.
    EXPECT_NE(std::find(values.begin(), values.end(), *read), values.end());
}

TEST(ReadJSON, MissingAndDamagedFilesAreErrors) {
    TempDir dir;
    EXPECT_FALSE(readJSON(dir.file("nothing.json")));
    vesk::testing::writeFile(dir.file("bad.json"), "[{\"id\":");
    auto bad = readJSON(dir.file("bad.json"));
    ASSERT_FALSE(bad);
    // A parse error has to name the file, which readJSON adds by wrapping it with the path.
    EXPECT_NE(bad.error().message().find("bad.json"), std::string::npos);
}

}  // namespace
}  // namespace vesk::store
