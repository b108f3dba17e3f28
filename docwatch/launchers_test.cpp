#include "docwatch/launchers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace docwatch {
namespace {

struct LineCase {
    const char *label;
    std::string line;
    bool accepted;
    std::string id;
    std::string name;
};

TEST(LauncherLine, AcceptsOnlyValidPairs)
{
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

std::vector<LauncherEntry> readFromText(std::string text)
{
    std::FILE *file = fmemopen(text.data(), text.size(), "r");
    EXPECT_NE(file, nullptr);
    auto table = readLaunchers(file);
    std::fclose(file);
    return table;
}

TEST(LauncherList, KeepsFileOrderAndStopsAfterSixtyFourEntries)
{
    std::string text = "not a valid line at all 1\nZZZ Bad\n";
    for (int i = 0; i < 65; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%x Name\n", 0x100 + i);
        text += line;
        text += "bad-id-Q skipped\n";  // invalid lines do not count
    }
    const auto table = readFromText(text);
    ASSERT_EQ(table.size(), maxLaunchers);
    EXPECT_EQ(table.front().id, "100");
    EXPECT_EQ(table.back().id, "13f");
}

TEST(LauncherList, ReadsALongLineInPiecesEachTakenAsALine)
{
    // 255 characters form the first piece; the rest is read as a line of its own.
    std::string first = "a1 First";
    first.resize(255, ' ');
    const auto table = readFromText(first + "b2 Second\nc3 Third\n");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, "First");
    EXPECT_EQ(table[1].name, "Second");
    EXPECT_EQ(table[2].name, "Third");
}

TEST(LauncherList, EmptyFileGivesAnEmptyTable)
{
    EXPECT_TRUE(readFromText("").empty());
}

}  // namespace
}  // namespace docwatch
