/*
 * Checks the launcher list from a single line up to the file on disk. parseLauncherLine is tested
 * on its own for the rules on ids and names, readLaunchers on in-memory text for line splitting
 * and the entry limit, and openLaunchers on real file types in a temporary folder. The limits
 * tried are those of launchers.h, so changing a constant there means changing the numbers here.
 */
#include "docwatch/launchers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace docwatch {
namespace {

// For a refused line id and name stay empty and are not compared.
struct LineCase {
    const char *label;
    std::string line;
    bool accepted;
    std::string id;
    std::string name;
};

TEST(LauncherLine, AcceptsOnlyValidPairs)
{
    // 63 is the longest word allowed and 64 the first length refused. The letter "a" is valid in
    // an id, so only the length can decide.
    const std::string word63(63, 'a');
    const std::string word64(64, 'a');
    const LineCase cases[] = {
        {"plain pair", "0f3c-91ab Notes\n", true, "0f3c-91ab", "Notes"},
        {"tabs and leading space", "\t 12ab\tMail  \n", true, "12ab", "Mail"},
        {"words after the name are ignored", "abc Shell extra words here\n", true, "abc", "Shell"},
        {"upper-case hex id", "0F3C Notes\n", false, "", ""},
        {"id with a letter past f", "0f3g Notes\n", false, "", ""},
        {"name with a digit", "abc Notes2\n", false, "", ""},
        {"name with a dash", "abc My-Notes\n", false, "", ""},
        {"only one word", "abc\n", false, "", ""},
        {"empty line", "\n", false, "", ""},
        {"63-character id", word63 + " Name\n", true, word63, "Name"},
        {"63-character name", "abc " + std::string(63, 'N') + "\n", true, "abc", std::string(63, 'N')},
        // A cut word would have made its tail the next word.
        {"64-character id", word64 + " Name\n", false, "", ""},
        {"64-character name", "abc " + std::string(64, 'N') + "\n", false, "", ""},
        {"id of 63 letters then more hex", word63 + "abc Name\n", false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto entry = parseLauncherLine(c.line);
        ASSERT_EQ(entry.has_value(), c.accepted);
        if (entry) {
            EXPECT_EQ(entry->id, c.id);
            EXPECT_EQ(entry->name, c.name);
            EXPECT_FALSE(entry->open);
        }
    }
}

// Takes the text by value because fmemopen wants a writable buffer, and the stream reads from that
// copy until it is closed. The entries own their strings, so the table outlives both.
std::vector<LauncherEntry> readFromText(std::string text)
{
    std::FILE *file = fmemopen(text.data(), text.size(), "r");
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // a table.
    EXPECT_NE(file, nullptr);
    auto table = readLaunchers(file);
    std::fclose(file);
    return table;
}

TEST(LauncherList, KeepsFileOrderAndStopsAfterSixtyFourEntries)
{
    // Both opening lines are refused, the first for letters past "f" in its id and the second for
    // upper-case ones, so the first entry kept is the one from the loop.
    std::string text = "not a valid line at all 1\nZZZ Bad\n";
    // One valid line more than maxLaunchers, so that the last one has to be dropped.
    for (int i = 0; i < 65; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%x Name\n", 0x100 + i);
        text += line;
        text += "bad-id-Q skipped\n";  // invalid lines do not count
    }
    const auto table = readFromText(text);
    ASSERT_EQ(table.size(), maxLaunchers);
    EXPECT_EQ(table.front().id, "100");
    // The 64th entry has i = 63, and 0x100 + 63 is 0x13f; the 65th, "140", is no longer read.
    EXPECT_EQ(table.back().id, "13f");
}

TEST(LauncherList, TakesWholeLinesAndSkipsOverlongOnesWhole)
{
    // Gives a line of exactly length characters, line feed not counted, with tail at its very end
    // and spaces between. The tail must not be longer than length, or the subtraction would wrap.
    auto padded = [](std::string head, std::size_t length, std::string tail) {
        head.resize(length - tail.size(), ' ');
        return head + tail;
    };
    // Every case but the two about the last line and the one about carriage returns puts a good
    // line after the long one, showing that reading picks up again at the next line feed. With 255
    // characters the line is still taken, its final "x" being an ignored third word; the 256th
    // marks it as overlong. An overlong last line is dropped as well, although no line feed ends
    // it.
    struct Case {
        const char *label;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"a line of the full length", padded("a1 First", 255, "x") + "\nb2 Second\n", {"First", "Second"}},
        // Cut at 255 characters, this name would have become "Launch".
        {"a name past the limit", padded("a1", 256, "Launcher") + "\nb2 Second\n", {"Second"}},
        // Cut into pieces, the tail of this comment would have been a launcher.
        {"the tail of a long comment", padded("# see below", 300, "c3 Tail") + "\nb2 Second\n", {"Second"}},
        {"a very long line", std::string(100000, 'a') + " Name\nb2 Second\n", {"Second"}},
        {"the last line without a line feed", "a1 First\nb2 Second", {"First", "Second"}},
        {"an overlong last line without a line feed", "a1 First\n" + padded("b2", 300, "Second"), {"First"}},
        {"carriage returns end words", "a1 First\r\nb2 Second\r\n", {"First", "Second"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> names;
        for (const auto &entry : readFromText(c.text))
            names.push_back(entry.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(LauncherList, OnlyARegularFileOpens)
{
    vesk::testing::TempDir temp;
    const std::string &dir = temp.path();
    vesk::testing::writeFile(dir + "/regular", "a1 First\n");
    ASSERT_EQ(::symlink((dir + "/regular").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(vesk::testing::makeEndlessDevice(dir + "/zero"), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // The link opens because open follows it and fstat then sees the regular file behind it. The
    // folder "." can be opened for reading too, but is turned down by the check for a regular
    // file.
    struct Case {
        const char *name;
        bool opens;
    } cases[] = {{"regular", true}, {"link", true}, {"zero", false}, {"fifo", false}, {"missing", false}, {".", false}};
    for (const auto &c : cases) {
        std::FILE *file = openLaunchers(dir + "/" + c.name);
        EXPECT_EQ(file != nullptr, c.opens) << c.name;
        if (file) {
            // Reading the one entry shows that the stream returned is usable and stands at the
            // start of the file.
            EXPECT_EQ(readLaunchers(file).size(), 1u) << c.name;
            std::fclose(file);
        }
    }
}

// The end comes at the first character, with no line begun, so the parser is not called for a last
// line.
TEST(LauncherList, EmptyFileGivesAnEmptyTable)
{
    EXPECT_TRUE(readFromText("").empty());
}

}  // namespace
}  // namespace docwatch
