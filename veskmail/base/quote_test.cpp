#include "veskmail/base/quote.h"

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

TEST(Quote, EscapesWhatCannotBeShown) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"12x", R"("12x")"},
        {R"(say "hi" \ )", R"("say \"hi\" \\ ")"},
        {"a\nb\tc\rd\ae\bf\fg\vh", R"("a\nb\tc\rd\ae\bf\fg\vh")"},
        {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        {"bad \xff\xfe", R"("bad \xff\xfe")"},
        {"cut \xe2\x82", R"("cut \xe2\x82")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},            // a surrogate is not UTF-8
        {"\xc0\xaf", R"("\xc0\xaf")"},                    // nor an overlong form
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},             // a real U+FFFD stays
        {"no\xc2\xa0" "break", R"("no\u00a0break")"},      // spaces other than U+0020
        {"zero\xe2\x80\x8bwidth", R"("zero\u200bwidth")"},  // format characters
        {"\xe2\x80\xa8", R"("\u2028")"},
        {"\xf3\xb0\x80\x80", R"("\U000f0000")"},          // private use
        {"\xcd\xb8", R"("\u0378")"},                      // unassigned
    };
    for (const auto &c : cases)
        EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(DecodeRune, StrictUtf8OneCharacterAtATime) {
    struct Case {
        std::string text;
        char32_t code;
        std::size_t length;
    } cases[] = {
        {"a", U'a', 1},
        {std::string("\0", 1), 0, 1},
        {"\xc3\xa9", 0xE9, 2},
        {"\xe2\x82\xac", 0x20AC, 3},
        {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
        {"\xef\xbf\xbd", kReplacementChar, 3},
        {"\x80", kReplacementChar, 1},              // a continuation byte alone
        {"\xc1\xbf", kReplacementChar, 1},          // overlong two bytes
        {"\xe0\x80\x80", kReplacementChar, 1},      // overlong three bytes
        {"\xf0\x80\x80\x80", kReplacementChar, 1},  // overlong four bytes
        {"\xed\xbf\xbf", kReplacementChar, 1},      // a surrogate
        {"\xf4\x90\x80\x80", kReplacementChar, 1},  // past U+10FFFF
        {"\xf8\x88\x80\x80\x80", kReplacementChar, 1},
        {"\xf0\x9f\x98", kReplacementChar, 1},      // cut off
        {"\xc3x", kReplacementChar, 1},
    };
    for (const auto &c : cases) {
        const Rune r = decodeRune(c.text, 0);
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.length, c.length) << c.text;
    }
    EXPECT_EQ(decodeRune("a\xc3\xa9", 1).code, 0xE9u);
    EXPECT_EQ(decodeRune("a\xc3", 1).length, 1u);  // the sequence ends with the text
}

}  // namespace
}  // namespace vesk::base
