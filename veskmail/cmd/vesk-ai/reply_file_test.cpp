/*
 * Runs writeReplyFile against real files in a temporary folder. The tests cover replacing an older
 * file, replacing a symbolic link, and a target folder that doesn't exist.
 */
#include "veskmail/cmd/vesk-ai/reply_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_support.h"

namespace vesk::ai {
namespace {

using vesk::testing::readFile;
using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(ReplyFile, WritesTheTextForItsOwnerOnly) {
    TempDir dir;
    const auto path = dir.file("vesk-ai-reply.txt");
    // The old text is longer than the new one, so any of it surviving behind the new text would
    // show in the comparison.
    writeFile(path, "an older, longer answer that must go");
    writeReplyFile("{\"answer\":42}", path);
    EXPECT_EQ(readFile(path), "{\"answer\":42}");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // mkostemp creates the file with mode 0600, and the rename carries that mode over to the final
    // name.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file was left";
}

TEST(ReplyFile, APlantedLinkIsReplacedNotFollowed) {
    TempDir dir;
    const auto victim = dir.file("victim");
    writeFile(victim, "precious");
    const auto path = dir.file("vesk-ai-reply.txt");
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    writeReplyFile("answer", path);
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readFile(path), "answer");
}

TEST(ReplyFile, AFolderThatCannotBeWrittenIsIgnored) {
    TempDir dir;
    writeReplyFile("answer", dir.file("no/such/folder/reply.txt"));
    // The missing parent folders must not be created on the way.
    EXPECT_FALSE(vesk::testing::fileExists(dir.file("no")));
}

}  // namespace
}  // namespace vesk::ai
