/*
 * Builds one temporary directory holding every kind of entry a path may name, then runs a table of
 * reads over it. Each row pairs a name and a limit with either the expected bytes or a part of the
 * expected error. The entries must exist before the loop, except the one that is missing on
 * purpose.
 */
#include "veskmail/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::base {
namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(ReadRegularFile, ReadsOnlyRegularFilesUpToTheLimit) {
    TempDir dir;
    writeFile(dir.file("small"), "abcd");
    writeFile(dir.file("empty"), "");
    // The link points at the four-byte file, so its row passes only if symbolic links are
    // followed.
    ASSERT_EQ(::symlink(dir.file("small").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(vesk::testing::makeEndlessDevice(dir.file("zero")), 0);
    // Nothing ever writes to the pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ::mkdir(dir.file("folder").c_str(), 0700);
    // Sparse: as large as the limit says, without writing it.
    const int fd = ::open(dir.file("huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The long long operand is needed, since shifting a plain int by 40 is undefined.
    ASSERT_EQ(::ftruncate(fd, 1LL << 40), 0);
    ::close(fd);

    struct Case {
        const char *name;
        // The limit is inclusive: four bytes pass at 4 and are refused at 3.
        std::size_t limit;
        const char *content;  // nullptr: refused
        const char *why;      // part of the error text
    } cases[] = {
        {"small", 4, "abcd", nullptr},
        {"empty", 0, "", nullptr},
        {"link", 4, "abcd", nullptr},
        {"small", 3, nullptr, "larger than 3 bytes"},
        {"huge", 1 << 20, nullptr, "larger than 1048576 bytes"},
        {"zero", 1 << 20, nullptr, "not a regular file"},
        {"fifo", 1 << 20, nullptr, "not a regular file"},
        {"folder", 1 << 20, nullptr, "not a regular file"},
        {"missing", 1 << 20, nullptr, "No such file or directory"},
    };
    for (const auto &c : cases) {
        auto read = readRegularFile(dir.file(c.name), c.limit);
        // An empty file has the content "", which is not nullptr, so it counts as a successful
        // read.
        if (c.content) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().message();
            EXPECT_EQ(*read, c.content) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_NE(read.error().message().find(c.why), std::string::npos) << read.error().message();
            EXPECT_NE(read.error().message().find(dir.file(c.name)), std::string::npos) << read.error().message();
        }
    }
}

}  // namespace
}  // namespace vesk::base
