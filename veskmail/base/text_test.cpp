/*
 * Checks trimming, splitting and case folding on ASCII and on multi-byte characters written as
 * escaped UTF-8 bytes.
 */
#include "veskmail/base/text.h"

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

TEST(Text, TrimAndFieldsKnowUnicodeSpace) {
    EXPECT_EQ(trimSpace(" \t ann@example.org\r\n"), "ann@example.org");
    EXPECT_EQ(trimSpace("\xc2\xa0\xe3\x80\x80x y\xe2\x80\xa8"), "x y");  // NBSP, ideographic space, line separator
    EXPECT_EQ(trimSpace("   "), "");
    EXPECT_EQ(fields("  two\twords\xc2\xa0here "), (std::vector<std::string_view>{"two", "words", "here"}));
    EXPECT_TRUE(fields(" \n ").empty());
}

TEST(Text, CaseIsFoldedBeyondAscii) {
    EXPECT_EQ(toLower("Ann@Example.ORG"), "ann@example.org");
    // The literal is split because a hex escape takes every hex digit after it, and "B" is one.
    EXPECT_EQ(toLower("\xc3\x9c" "BER"), "\xc3\xbc" "ber");  // ÜBER
    // A lone 0xFF is not valid UTF-8 and has to come through unchanged rather than as a
    // replacement character.
    EXPECT_EQ(toLower("keep \xff byte"), "keep \xff byte");
    EXPECT_TRUE(equalFold("Ann@Example.org", "ann@EXAMPLE.ORG"));
    EXPECT_TRUE(equalFold("\xc3\x9c", "\xc3\xbc"));
    // Folding does not trim, so the trailing space makes the two differ.
    EXPECT_FALSE(equalFold("ann@example.org", "ann@example.org "));
    EXPECT_FALSE(equalFold("ann", "anne"));
}

TEST(Text, AsciiFoldingLeavesOtherBytesAlone) {
    EXPECT_TRUE(equalFoldAscii("Content-Type", "content-TYPE"));
    EXPECT_TRUE(equalFoldAscii("", ""));
    EXPECT_FALSE(equalFoldAscii("\xc3\x9c", "\xc3\xbc"));  // Ü and ü are no ASCII letters
    EXPECT_FALSE(equalFoldAscii("[", "{"));                // 0x5B and 0x7B differ by 32 too
    EXPECT_FALSE(equalFoldAscii("Cookie", "Cookies"));
}

}  // namespace
}  // namespace vesk::base
