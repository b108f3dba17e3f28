/*
 * Feeds lines to the parser one at a time and checks that a reply appears with its last line and
 * not before, that malformed lines are errors, and that one parser can read several replies in
 * turn.
 */
#include "veskmail/mailout/reply.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::mailout {
namespace {

TEST(ReplyParser, ReadsOneReplyFromItsLines) {
    struct Case {
        std::vector<const char *> lines;
        int code;     // 0: malformed at the last line
        const char *text;
    } cases[] = {
        {{"250 OK"}, 250, "OK"},
        {{"220"}, 220, ""},
        {{"250-mail.test", "250-8BITMIME", "250 STARTTLS"}, 250, "mail.test\n8BITMIME\nSTARTTLS"},
        {{"250-one", "251 two"}, 0, nullptr},
        {{"25"}, 0, nullptr},
        {{"abc ok"}, 0, nullptr},
        {{"250ok"}, 0, nullptr},
        {{"099 low"}, 0, nullptr},
        {{""}, 0, nullptr},
    };
    for (const auto &c : cases) {
        ReplyParser parser;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            auto got = parser.add(c.lines[i]);
            const bool last = i + 1 == c.lines.size();
            // Only the last line of a malformed case may fail; the lines before it must still be
            // accepted as parts of a reply.
            if (last && c.code == 0) {
                EXPECT_FALSE(got) << c.lines[i];
                break;
            }
            ASSERT_TRUE(got) << c.lines[i] << ": " << got.error().message();
            // A value before the last line would mean the parser ended the reply too early.
            ASSERT_EQ(got->has_value(), last) << c.lines[i];
            if (last) {
                EXPECT_EQ((*got)->code, c.code);
                EXPECT_EQ((*got)->text, c.text);
            }
        }
    }
}

TEST(ReplyParser, StartsAfreshAfterAReply) {
    ReplyParser parser;
    ASSERT_TRUE(*parser.add("250 first"));
    auto second = parser.add("354 go ahead");
    // The outer test is for an error, the inner one for a finished reply.
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(describe(**second), "354 go ahead");
}

}  // namespace
}  // namespace vesk::mailout
