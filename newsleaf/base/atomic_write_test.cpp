/*
 * Runs writeFileAtomically on a real temporary folder and then looks at what is left there.
 * Besides the content and the mode, the tests compare the folder's full list of names, so a
 * forgotten ".tmp" sibling fails them after a success, after a failed rename and after many
 * writers at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <thread>
#include <vector>

#include "newsleaf/base/atomic_write.h"
#include "testing/test_support.h"

namespace newsleaf {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The order is whatever the directory gives, so the comparisons here expect a single name.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

TEST(WriteFileAtomically, ReplacesTheFileWithTheModeGiven)
{
    vesk::testing::TempDir dir;
    const std::string path = dir.path() + "/brief.json";
    // The first text is longer than the second and has another mode, so leftover bytes or a kept
    // mode would show.
    ASSERT_TRUE(writeFileAtomically(path, "old and longer", 0600));
    ASSERT_TRUE(writeFileAtomically(path, "new", 0644));
    EXPECT_EQ(contents(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"brief.json"});
}

TEST(WriteFileAtomically, FailureLeavesNothingBehind)
{
    vesk::testing::TempDir dir;
    const auto missing = writeFileAtomically(dir.path() + "/no/such/folder/x.jpg", "bytes");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("Could not create"), std::string::npos);
    fs::create_directory(dir.path() + "/taken");
    // A folder cannot be replaced by a file, so the sibling is created and written but the rename
    // fails, which exercises the clean-up.
    fs::create_directory(dir.path() + "/taken/inside");
    const auto overFolder = writeFileAtomically(dir.path() + "/taken", "bytes");
    ASSERT_FALSE(overFolder);
    EXPECT_NE(overFolder.error().message().find("rename"), std::string::npos);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
}

TEST(WriteFileAtomically, WritersOfOnePathAtOnceNeverMixTheirBytes)
{
    vesk::testing::TempDir dir;
    const std::string path = dir.path() + "/picture.jpg";
    std::vector<std::string> versions;
    // Four versions of 1 MiB, each of one repeated letter, so a mix of two writers equals none of
    // them.
    for (char c : {'a', 'b', 'c', 'd'})
        versions.emplace_back(std::size_t(1) << 20, c);
    {
        // jthread joins when the vector is destroyed; the inner block ends all writers before the
        // file is read.
        std::vector<std::jthread> writers;
        for (const auto &version : versions)
            writers.emplace_back([&path, &version] {
                for (int i = 0; i < 5; ++i)
                    ASSERT_TRUE(writeFileAtomically(path, version));
            });
    }
    const std::string final = contents(path);
    EXPECT_NE(std::find(versions.begin(), versions.end(), final), versions.end());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"picture.jpg"});
}

}  // namespace
}  // namespace newsleaf
