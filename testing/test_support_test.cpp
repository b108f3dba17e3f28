// Waiting for a file that another process writes, without polling.
#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vesk::testing::TempDir;

TEST(WaitForFolderChange, WakesForAFileInAFolderThatIsMadeLater)
{
    TempDir dir;
    const std::string path = dir.file("made/later/file");
    std::thread writer;
    // The writer starts from the first look, so everything it does happens
    // while the wait is watching: only a change noticed wakes the wait.
    const auto started = std::chrono::steady_clock::now();
    const bool seen = vesk::testing::waitForFolderChange(
        dir.file("made/later"),
        [&] {
            if (!writer.joinable())
                writer = std::thread([&] { vesk::testing::writeFile(path, "content"); });
            return vesk::testing::readFile(path) == "content";
        },
        20s);
    writer.join();
    EXPECT_TRUE(seen);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(WaitForFolderChange, GivesUpAtTheTimeOut)
{
    TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(vesk::testing::waitForFile(dir.file("never"), 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

}  // namespace
