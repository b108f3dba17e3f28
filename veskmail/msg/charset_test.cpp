#include <gtest/gtest.h>

#include "veskmail/msg/decode.h"

namespace vesk::msg {
namespace {

struct CharsetCase {
    const char *label;
    std::string bytes;
    std::string want;
};

TEST(Decode, ChoosesTheReadingByLabelAndBytes) {
    const CharsetCase cases[] = {
        // UTF-8 and ASCII labels: valid UTF-8 as it is, anything else as Windows-1252.
        {"", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"", "caf\xe9", "caf\xc3\xa9"},
        {"utf-8", "\x80 5", "\xe2\x82\xac 5"},
        {"UTF8", "ok", "ok"},
        {"us-ascii", "na\xefve", "na\xc3\xafve"},
        {" \"US-ASCII\" ", "na\xefve", "na\xc3\xafve"},
        // Latin-1 keeps the C1 controls; Windows-1252 has letters there.
        {"iso-8859-1", "\x80", "\xc2\x80"},
        {"latin1", "\x9f", "\xc2\x9f"},
        {"windows-1252", "\x80", "\xe2\x82\xac"},
        {"windows-1252", "\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        {"windows-1252", "a\x81z", "a\xef\xbf\xbdz"},  // unassigned
        // ISO-8859-15: the euro at 0xA4, and at 0x80 too (the Windows position).
        {"iso-8859-15", "\xa4", "\xe2\x82\xac"},
        {"iso-8859-15", "\x80", "\xe2\x82\xac"},
        // Single-byte labels decode byte by byte even when the bytes happen to be UTF-8.
        {"iso-8859-1", "\xc3\xa9", "\xc3\x83\xc2\xa9"},
        {"windows-1252", "\xc3\xa9", "\xc3\x83\xc2\xa9"},
        // Another legacy label whose bytes are valid UTF-8 is taken as UTF-8.
        {"koi8-r", "\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\xbf\xd1\x80\xd0\xb8"},
        // Unknown labels fall back to the byte rule.
        {"x-unknown", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
        {"unknown-8bit", "\x80", "\xe2\x82\xac"},
        {"../../x", "\xe9", "\xc3\xa9"},
        {"utf-8//ignore", "\xe9", "\xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(c.bytes, c.label), c.want) << "label " << c.label;
}

// Other legacy charsets go through iconv instead of being read as Latin-1.
TEST(Decode, LegacyCharsetsReadTheirOwnLetters) {
    const CharsetCase cases[] = {
        {"koi8-r", "\xd0\xd2\xc9\xd7\xc5\xd4", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},  // привет
        {"windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},  // Привет
        {"ISO-8859-2", "\xb1\xe6\xea", "\xc4\x85\xc4\x87\xc4\x99"},  // ąćę
        // Valid UTF-8 under an ISO-8859 label is still that charset: 0xC3 is Ă, 0xA9 is Š.
        {"iso-8859-2", "\xc3\xa9", "\xc4\x82\xc5\xa0"},
        {"shift_jis", "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},  // 日本
        {"gb2312", "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87"},    // 中文
        // 7-bit and wide charsets are valid UTF-8 by accident and still decode as themselves.
        {"iso-2022-jp", "\x1b$BF|K\\\x1b(B!", "\xe6\x97\xa5\xe6\x9c\xac!"},
        {"utf-16le", std::string("h\0i\0", 4), "hi"},
        {"utf-7", "+AOk-t+AOk-", "\xc3\xa9t\xc3\xa9"},
        // Broken sequences become U+FFFD and the rest still reads.
        {"shift_jis", "\x93\xfa\x82", "\xe6\x97\xa5\xef\xbf\xbd"},
        {"euc-kr", "\xff\xb0\xa1", "\xef\xbf\xbd\xea\xb0\x80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(c.bytes, c.label), c.want) << "label " << c.label;
}

TEST(Decode, EmptyInputIsEmptyUnderAnyLabel) {
    for (const char *label : {"", "utf-8", "iso-8859-1", "koi8-r", "iso-2022-jp", "nonsense"})
        EXPECT_EQ(Decode("", label), "") << label;
}

}  // namespace
}  // namespace vesk::msg
