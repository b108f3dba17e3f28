// The source list from feeds.txt, and the built-in list whenever the file
// gives no usable line.
#include <gtest/gtest.h>

#include "newsleaf/feeds/feeds.h"
#include "testing/test_support.h"

namespace newsleaf::feeds {
namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

// Flattens each source to "Name=URL", so whole lists compare with == in order and a mismatch
// prints readably.
std::vector<std::string> names(const std::vector<Source> &sources)
{
    std::vector<std::string> out;
    for (const auto &s : sources)
        out.push_back(s.Name + "=" + s.URL);
    return out;
}

TEST(LoadSources, BuiltInListIsTheEightOutletsInPriorityOrder)
{
    // Collected into a vector and compared as a whole, so a change of order fails just as a
    // missing name does.
    std::vector<std::string> outlets;
    for (const auto &s : builtinSources()) {
        outlets.push_back(s.Name);
        EXPECT_TRUE(s.URL.starts_with("https://")) << s.URL;
    }
    EXPECT_EQ(outlets, (std::vector<std::string>{"BBC", "The Guardian", "Al Jazeera", "NPR", "DW", "France 24", "CBC",
                                                 "NY Times"}));
}

TEST(LoadSources, ReadsTheFileOrFallsBackToTheBuiltInList)
{
    const auto builtin = names(builtinSources());
    struct Case {
        const char *what;
        std::string content;
        std::vector<std::string> expected;  // empty: the built-in list
    };
    // "Bare|http" is kept because only the prefix and a length above three are checked. In the
    // last row the long line has 19 + 70000 characters, over the limit of 65536, so reading stops
    // there and the valid "After" line is never reached.
    const std::vector<Case> cases{
        {"two sources in file order", "Zeta|http://z.test/rss\nAlpha | https://a.test/feed \n",
         {"Zeta=http://z.test/rss", "Alpha=https://a.test/feed"}},
        {"a further bar stays in the URL", "Odd|http://o.test/a|b?c=1|d\n", {"Odd=http://o.test/a|b?c=1|d"}},
        {"comments, blanks, lines without a bar, empty names and other schemes skipped",
         "# mine\n\n   \nno bar here\n|http://noname.test/\nFtp|ftp://f.test/\nBare|http\nCase|HTTP://c.test/\n"
         "  Kept|http://k.test/  \r\n",
         {"Bare=http", "Kept=http://k.test/"}},
        {"comments only", "# one\n# two\n", {}},
        {"empty file", "", {}},
        {"a line too long ends the reading, keeping the lines before it",
         "First|http://f.test/\nLong|http://l.test/" + std::string(70000, 'x') + "\nAfter|http://a.test/\n",
         {"First=http://f.test/"}},
    };
    for (const auto &c : cases) {
        // A new directory for each row, so no row can read the file of the one before.
        TempDir dir;
        writeFile(dir.file("feeds.txt"), c.content);
        // An empty expected list stands for the built-in one, since LoadSources never returns an
        // empty list.
        EXPECT_EQ(names(LoadSources(dir.file("feeds.txt"))), c.expected.empty() ? builtin : c.expected) << c.what;
    }
    TempDir dir;
    // Nothing was written here, so this covers the file that can't be opened, as opposed to one
    // without usable lines.
    EXPECT_EQ(names(LoadSources(dir.file("missing.txt"))), builtin);
}

}  // namespace
}  // namespace newsleaf::feeds
