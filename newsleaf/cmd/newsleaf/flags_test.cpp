// The command line: every flag in its forms, where parsing stops, and the
// texts and statuses of help and bad command lines.
#include "newsleaf/cmd/newsleaf/flags.h"

#include <gtest/gtest.h>

namespace newsleaf {
namespace {

using Args = std::vector<std::string>;

// Mixes the accepted forms in one command line: one dash or two, the value after "=" or in the
// next argument, and a boolean alone. A command line with only the program's name then gives the
// defaults.
TEST(Flags, DefaultsAndEveryFlagInItsForms)
{
    // -flip-rotation stands right before -screen, so a boolean that swallowed the next argument
    // would lose the screen size.
    const auto parsed = parseFlags({"newsleaf", "-stories", "10", "--tz=America/Toronto", "-flip-rotation", "-screen",
                                    "954x1696", "-perpage=3", "-data", "/d", "-vellora=/v", "--library", "/l",
                                    "-xovi", "/x"});
    ASSERT_TRUE(std::holds_alternative<Flags>(parsed));
    const Flags &flags = std::get<Flags>(parsed);
    EXPECT_EQ(flags.stories, 10);
    EXPECT_EQ(flags.tz, "America/Toronto");
    EXPECT_TRUE(flags.flipRotation);
    EXPECT_EQ(flags.screen, "954x1696");
    EXPECT_EQ(flags.perpage, 3);
    EXPECT_EQ(flags.data, "/d");
    EXPECT_EQ(flags.vellora, "/v");
    EXPECT_EQ(flags.library, "/l");
    EXPECT_EQ(flags.xovi, "/x");

    const Flags defaults = std::get<Flags>(parseFlags({"newsleaf"}));
    EXPECT_EQ(defaults.stories, 50);
    EXPECT_EQ(defaults.perpage, 0);
    EXPECT_FALSE(defaults.flipRotation);
    EXPECT_EQ(defaults.xovi, "/home/root/xovi/start");
    EXPECT_EQ(defaults.library, "/home/root/.local/share/remarkable/xochitl");
    // These four have no initial value in Flags, so empty is how "not given" looks.
    EXPECT_TRUE(defaults.tz.empty() && defaults.screen.empty() && defaults.data.empty() && defaults.vellora.empty());
}

// Stopping early is no error, so each case must yield Flags. The two fields checked tell which
// arguments were applied before the stop: 50 and false mean that none touched them.
TEST(Flags, ParsingStopsAtTheFirstArgumentThatIsNoFlag)
{
    const struct {
        const char *what;
        Args args;
        int stories;
        bool flip;
    } cases[] = {
        {"a plain word", {"newsleaf", "-stories", "5", "rest", "-stories", "7"}, 5, false},
        {"double dash", {"newsleaf", "-flip-rotation", "--", "-stories", "7"}, 50, true},
        {"a lone dash", {"newsleaf", "-", "-stories", "7"}, 50, false},
        {"false boolean", {"newsleaf", "-flip-rotation=false", "-stories=0"}, 0, false},
        {"hex and sign", {"newsleaf", "-stories", "0x10"}, 16, false},
        {"the last one wins", {"newsleaf", "-stories=1", "-stories=2"}, 2, false},
    };
    // After "rest" the second -stories is not read, so 5 stays, and a lone dash stops before
    // anything is set, so 50 stays. 0x10 gives 16 because the prefix picks the base.
    for (const auto &c : cases) {
        const auto parsed = parseFlags(c.args);
        ASSERT_TRUE(std::holds_alternative<Flags>(parsed)) << c.what;
        // A flag given twice is simply stored twice, in order, so the later value is the one left.
        EXPECT_EQ(std::get<Flags>(parsed).stories, c.stories) << c.what;
        EXPECT_EQ(std::get<Flags>(parsed).flipRotation, c.flip) << c.what;
    }
}

// Asking for help gives status 0 and the usage text alone; a bad command line gives status 2 and
// one line with the reason ahead of that text.
TEST(Flags, HelpAndBadCommandLinesEndWithTheirStatus)
{
    // The program's name is part of the first usage line, so it must equal args[0] of the cases.
    const std::string usageText = usage("prog");
    // Messages show the flag with one dash and without its "=value". "---x" loses two dashes and
    // still begins with one, and "-=x" has no name before the "=", so both are syntax errors
    // rather than unknown flags.
    const struct {
        Args args;
        int status;
        std::string firstLine;  // empty: the text is the usage alone
    } cases[] = {
        {{"prog", "-h"}, 0, ""},
        {{"prog", "-help"}, 0, ""},
        {{"prog", "--help"}, 0, ""},
        {{"prog", "-bogus"}, 2, "flag provided but not defined: -bogus"},
        {{"prog", "-bogus=1"}, 2, "flag provided but not defined: -bogus"},
        {{"prog", "-stories", "abc"}, 2, "invalid value \"abc\" for flag -stories: parse error"},
        {{"prog", "-perpage=99999999999"}, 2, "invalid value \"99999999999\" for flag -perpage: parse error"},
        {{"prog", "-stories"}, 2, "flag needs an argument: -stories"},
        {{"prog", "-flip-rotation=maybe"}, 2, "invalid boolean value \"maybe\" for -flip-rotation: parse error"},
        {{"prog", "---x"}, 2, "bad flag syntax: ---x"},
        {{"prog", "-=x"}, 2, "bad flag syntax: -=x"},
    };
    for (const auto &c : cases) {
        const auto parsed = parseFlags(c.args);
        // Each case has at least two arguments, so args[1] can label a failure.
        ASSERT_TRUE(std::holds_alternative<FlagsExit>(parsed)) << c.args[1];
        const FlagsExit &exit = std::get<FlagsExit>(parsed);
        EXPECT_EQ(exit.status, c.status) << c.args[1];
        EXPECT_EQ(exit.text, c.firstLine.empty() ? usageText : c.firstLine + "\n" + usageText) << c.args[1];
    }
}

// The opening is compared exactly, which pins data as the first entry and a boolean without a type
// word. The other entries are searched for anywhere, so their order is not checked.
TEST(Flags, TheUsageListsEveryFlagWithItsHelpAndDefault)
{
    const std::string text = usage("newsleaf");
    // rfind from position 0 can match only at the very start, so 0 means that the text begins with
    // this string.
    EXPECT_EQ(text.rfind("Usage of newsleaf:\n  -data string\n    \tdirectory for the offline cache and feeds.txt "
                         "(default: next to the binary)\n  -flip-rotation\n    \tswap the two landscape directions",
                         0),
              0u)
        << text;
    // Each piece runs to the end of its line, so a missing or extra default fails. stories shows
    // its 50, perpage shows no "(default 0)", and text defaults appear in quotes.
    for (const char *line :
         {"  -stories int\n    \tnumber of stories in the brief (default 50)\n",
          "  -perpage int\n    \tstories per front-page screen (default: 5 on Paper Pro, 4 on Move)\n",
          "  -xovi string\n    \tXOVI start script, used to restart the interface after saving PDFs (default "
          "\"/home/root/xovi/start\")\n",
          "  -library string\n    \treMarkable document store that saved PDFs go into (default "
          "\"/home/root/.local/share/remarkable/xochitl\")\n",
          "  -screen string\n    \tpanel size WxH, e.g. 954x1696 for the Paper Pro Move (default: detected)\n",
          "  -tz string\n    \ttime zone for the date line, e.g. America/Toronto (default: device zone)\n",
          "  -vellora string\n    \tVellora's data directory: shows UPDATES, which closes News Leaf and opens "
          "Vellora's updates page\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace newsleaf
