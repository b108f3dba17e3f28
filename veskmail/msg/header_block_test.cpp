/*
 * Checks the header reader on folded, empty, repeated and oddly spaced fields, on both line
 * endings, and on text that it must refuse.
 */
#include "veskmail/msg/header_block.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

TEST(HeaderBlock, FieldsUnfoldedAndBodyAfterTheBlankLine) {
    auto m = readMessage("Subject: one\r\n two\r\nX-Empty:\r\ncontent-TYPE : text/plain\r\nSubject: second\r\n\r\nbody\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.get("subject"), "one two");
    // The input writes this name as "content-TYPE :", so the check covers both the case of the
    // letters and the blank before the colon.
    EXPECT_EQ(m->header.get("Content-Type"), "text/plain");
    EXPECT_EQ(m->header.get("X-Empty"), "");
    EXPECT_EQ(m->header.get("Missing"), "");
    EXPECT_EQ(m->body, "body\r\n");

    auto lf = readMessage("From: a@example.org\n\nbody");
    ASSERT_TRUE(lf);
    EXPECT_EQ(lf->body, "body");
    auto headerOnly = readMessage("From: a@example.org");
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(headerOnly->header.get("From"), "a@example.org");
    EXPECT_EQ(headerOnly->body, "");
}

TEST(HeaderBlock, WhatIsNoMessage) {
    // The first two have no field at all. The others fail on one line: no colon, a continuation
    // with nothing before it, or a name with a space or non-ASCII bytes.
    for (const char *raw : {"", "\r\nbody", "just text\r\n\r\n", " folded first: x\r\n", "From: a\r\nno colon\r\n\r\n",
                            "Bad Name: x\r\n", "N\xc3\xa4me: x\r\n"})
        EXPECT_FALSE(readMessage(raw)) << raw;
    // A part may have an empty header.
    auto part = readPart("\r\nonly body");
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->header.empty());
    EXPECT_EQ(part->body, "only body");
    EXPECT_TRUE(readPart(""));
}

}  // namespace
}  // namespace vesk::msg::internal
