#include "veskmail/msg/encoded_words.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

TEST(HeaderText, DecodesWordsAndCollapsesBlanks) {
    const struct {
        std::string raw, want;
    } cases[] = {
        {"plain  subject \t here ", "plain subject here"},
        {"=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?=", "J\xc3\xb6rg M\xc3\xbcller"},
        {"=?utf-8?b?SsO2cmc=?=", "J\xc3\xb6rg"},
        {"=?utf-8?B?SsO2cmc?=", "J\xc3\xb6rg"},  // padding left out
        // Blanks between two words go; between a word and text they stay.
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?=\r\n =?utf-8?q?b?= c", "ab c"},
        {"Re: =?utf-8?q?caf=C3=A9?= now", "Re: caf\xc3\xa9 now"},
        {"x=?utf-8?q?y?=z", "xyz"},
        // Per-label readings of the bytes.
        {"=?ISO-8859-1?Q?caf=E9_=80?=", "caf\xc3\xa9 \xc2\x80"},
        {"=?windows-1252?Q?=80?=", "\xe2\x82\xac"},
        {"=?us-ascii?Q?a=E9b?=", "a\xef\xbf\xbd" "b"},
        {"=?iso-8859-2?Q?=B1?=", "\xc4\x85"},
        {"=?koi8-r?B?0NLJ18XU?=", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"=?utf-8*en?Q?hi?=", "hi"},
        // Words that do not decode stay as written.
        {"=?utf-8?q?bad=ZZ?=", "=?utf-8?q?bad=ZZ?="},
        {"=?utf-8?x?what?=", "=?utf-8?x?what?="},
        {"=?utf-8?b?!!!?=", "=?utf-8?b?!!!?="},
        {"=?utf-8?q?no end", "=?utf-8?q?no end"},
        {"=? =?utf-8?q?ok?=", "=? ok"},
        {"=?=?=?", "=?=?=?"},
        // Raw 8-bit text that is not UTF-8 is read as Windows-1252.
        {"Caf\xe9 \x93" "ok\x94", "Caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(header(c.raw), c.want) << c.raw;
}

TEST(HeaderText, WholeWordsOnly) {
    EXPECT_EQ(decodeWord("=?utf-8?q?a_b?="), "a b");
    EXPECT_FALSE(decodeWord("=?utf-8?q?a?=x"));
    EXPECT_FALSE(decodeWord("plain"));
    EXPECT_FALSE(decodeWord("=?utf-8?q?=4?="));
}

}  // namespace
}  // namespace vesk::msg::internal
