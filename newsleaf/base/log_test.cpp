// The log: the date prefix, standard error until the file is open, the
// file (emptied at open) after, and whole lines from many threads.
#include "newsleaf/base/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "testing/captured_stderr.h"
#include "testing/test_support.h"

namespace newsleaf::log {
namespace {

using vesk::testing::readFile;
using vesk::testing::TempDir;

TEST(Log, LinesStartWithTheLocalDateAndTime)
{
    // The expected texts depend on the zone, so TZ is set here; tzset makes the C library read it
    // again, which localtime_r need not do by itself.
    vesk::testing::ScopedEnv zone("TZ", "UTC");
    tzset();
    EXPECT_EQ(prefixFor(0), "1970/01/01 00:00:00 ");
    EXPECT_EQ(prefixFor(1797170709), "2026/12/13 14:05:09 ");
    vesk::testing::ScopedEnv toronto("TZ", "America/Toronto");
    tzset();
    // The same moment as above, five hours behind UTC in the Toronto winter: 14:05:09 becomes
    // 09:05:09.
    EXPECT_EQ(prefixFor(1797170709), "2026/12/13 09:05:09 ");
}

TEST(Log, StandardErrorUntilTheFileIsOpenThenTheFile)
{
    TempDir dir;
    // Old content is put there first, so the later comparison with just "after 2" also proves that
    // opening emptied the file.
    vesk::testing::writeFile(dir.file("newsleaf.log"), "old run\n");
    CapturedStderr err;
    line("before");
    ASSERT_TRUE(openFile(dir.file("newsleaf.log")));
    linef("after {}", 2);
    closeFile();
    line("closed");
    const std::regex stamped(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
    // Splits a text into lines, checks the stamp of each and returns what follows it, so the
    // comparisons do not depend on the time of the run.
    const auto lines = [&](const std::string &text) {
        std::vector<std::string> bodies;
        std::smatch match;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string one = text.substr(start, end - start);
            EXPECT_TRUE(std::regex_match(one, match, stamped)) << one;
            // A failed match leaves match empty; the whole line is then kept, so it shows up in
            // the comparison.
            bodies.push_back(match.size() > 1 ? match[1].str() : one);
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return bodies;
    };
    EXPECT_EQ(lines(err.text()), (std::vector<std::string>{"before", "closed"}));
    EXPECT_EQ(lines(readFile(dir.file("newsleaf.log"))), std::vector<std::string>{"after 2"});
}

TEST(Log, AFileThatCannotBeOpenedLeavesStandardError)
{
    CapturedStderr err;
    EXPECT_FALSE(openFile("/nonexistent-folder/newsleaf.log"));
    line("still here");
    // The space before the text is the last character of the prefix, so this also shows that a
    // prefix was written.
    EXPECT_NE(err.text().find(" still here\n"), std::string::npos);
}

TEST(Log, LinesOfManyThreadsNeverMix)
{
    TempDir dir;
    ASSERT_TRUE(openFile(dir.file("newsleaf.log")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                linef("thread {} line {} {}", t, i, std::string(100, char('a' + t)));
        });
    for (auto &thread : threads)
        thread.join();
    // Puts the process-wide log back on standard error before the file is read, so later tests do
    // not write into this folder.
    closeFile();
    const std::string text = readFile(dir.file("newsleaf.log"));
    // The group takes one letter and \2{99} demands 99 more of the same, which makes the 100 that
    // each thread writes; a letter from another thread breaks the match.
    const std::regex whole(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d thread (\d) line \d+ ([a-d])\2{99}$)");
    int count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), whole)) << text.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    // Four threads with 200 lines each; a lost line would pass the pattern check but not this
    // count.
    EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace newsleaf::log
