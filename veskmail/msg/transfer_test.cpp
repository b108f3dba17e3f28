/*
 * Checks the transfer decoders with tables of inputs and expected bytes, first each decoder by
 * itself and then the choice by encoding name. Damaged and cut-off input is covered as well as
 * well-formed input, since decoding has no error result and must give what could be read.
 */
#include "veskmail/msg/transfer.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

// The largest size_t, so the limit never takes effect.
constexpr std::size_t kAll = std::string::npos;

TEST(Transfer, QuotedPrintable) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"caf=C3=A9", "caf\xc3\xa9"},
        {"caf=c3=a9", "caf\xc3\xa9"},
        {"soft=\r\nbreak", "softbreak"},
        {"soft=  \nbreak", "softbreak"},
        {"hard\r\nbreak\n", "hard\r\nbreak\n"},
        {"trailing blanks   \r\nnext", "trailing blanks\r\nnext"},
        {"a=3D1 and 100% =ZZ =4", "a=1 and 100% =ZZ =4"},  // escapes that are none stay
        {"ends with =", "ends with "},
        {"=", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quotedPrintableDecode(c.in, kAll), c.out) << c.in;
    // The whole line decodes to "ABCD" before the limit cuts it to two bytes.
    EXPECT_EQ(quotedPrintableDecode("=41=42=43=44", 2), "AB");
}

TEST(Transfer, Base64ToleratesBlanksAndDamage) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"SGVsbG8=", "Hello"},
        {"SGVs\r\nbG8g\n d29y bGQ=", "Hello world"},
        {"SGVsbG8", "Hello"},        // cut off: the whole bytes of the last group
        {"SGVsbA", "Hell"},
        {"SGVsb", "Hel"},            // one character alone carries no byte
        {"SGVs!bG8=", "Hel"},        // up to the damage
        {"SGVsbA==SGVsbA==", "Hell"},
        {"\t \r\n", ""},
    };
    // stripSpace runs first, as in transfer(); base64Decode alone would stop at the first blank or
    // line break.
    for (const auto &c : cases)
        EXPECT_EQ(base64Decode(stripSpace(c.in), kAll), c.out) << c.in;
    // The limit falls inside a group: two groups give six bytes, "Hello ", which are cut to four.
    EXPECT_EQ(base64Decode("SGVsbG8gd29ybGQ=", 4), "Hell");
}

TEST(Transfer, ByEncodingName) {
    EXPECT_EQ(transfer("SGk=", " Base64 ", kAll).bytes(), "Hi");
    EXPECT_EQ(transfer("a=3Db", "QUOTED-PRINTABLE", kAll).bytes(), "a=b");
    for (const char *other : {"7bit", "8bit", "binary", "", "x-uuencode"})
        EXPECT_EQ(transfer("a=3Db", other, kAll).bytes(), "a=3Db") << other;
    // The limit also holds for a body that is passed through.
    EXPECT_EQ(transfer("abcdef", "8bit", 3).bytes(), "abc");
}

}  // namespace
}  // namespace vesk::msg::internal
