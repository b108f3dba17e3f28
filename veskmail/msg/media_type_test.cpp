/*
 * Runs two tables of header values through the parser, one with the expected type and parameters
 * and one with values that must be refused.
 */
#include "veskmail/msg/media_type.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

using Params = std::map<std::string, std::string>;

TEST(MediaType, TypesAndParameters) {
    // The cases with "plain.txt" fix the precedence: a whole encoded value and joined sections
    // each replace it, while a continuation that starts at 1 does not. The iso-8859-1 case expects
    // byte 252 to come out as two bytes of UTF-8.
    const struct {
        std::string text, type;
        Params params;
    } cases[] = {
        {"text/plain", "text/plain", {}},
        {" Text/HTML ; Charset=\"UTF-8\"", "text/html", {{"charset", "UTF-8"}}},
        {"multipart/mixed; boundary=\"==b1 x==\"", "multipart/mixed", {{"boundary", "==b1 x=="}}},
        {"multipart/alternative;\r\n\tboundary=abc123", "multipart/alternative", {{"boundary", "abc123"}}},
        {"text/plain; charset=us-ascii;", "text/plain", {{"charset", "us-ascii"}}},
        {"text/plain; ; charset=us-ascii", "text/plain", {{"charset", "us-ascii"}}},
        {"attachment; filename=\"report.pdf\"", "attachment", {{"filename", "report.pdf"}}},
        {"inline", "inline", {}},
        {"attachment; filename=\"C:\\dir\\a.txt\"", "attachment", {{"filename", "C:\\dir\\a.txt"}}},
        {"attachment; filename=\"say \\\"hi\\\".txt\"", "attachment", {{"filename", "say \"hi\".txt"}}},
        {"attachment; filename=\"\"", "attachment", {{"filename", ""}}},
        // RFC 2231: charsets, languages, continuations.
        {"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", "attachment", {{"filename", "\xe2\x82\xac rates.pdf"}}},
        {"attachment; filename*=iso-8859-1'de'M%FCller.txt", "attachment", {{"filename", "M\xc3\xbcller.txt"}}},
        {"attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "attachment", {{"filename", "long name.txt"}}},
        {"attachment; filename*0*=UTF-8''%E2%82; filename*1*=%AC; filename*2=.pdf", "attachment",
         {{"filename", "\xe2\x82\xac.pdf"}}},
        {"attachment; filename=plain.txt; filename*=UTF-8''better.txt", "attachment", {{"filename", "better.txt"}}},
        {"attachment; filename=plain.txt; filename*0=joined; filename*1=.txt", "attachment", {{"filename", "joined.txt"}}},
        {"attachment; filename=plain.txt; filename*1=gap.txt", "attachment", {{"filename", "plain.txt"}}},
        {"attachment; filename*=no-quotes.txt", "attachment", {}},
        {"attachment; filename*=UTF-8''100%", "attachment", {{"filename", "100%"}}},
    };
    for (const auto &c : cases) {
        auto m = parseMediaType(c.text);
        // The result is dereferenced below, so a failed parse has to stop here; this also ends the
        // test before the remaining cases run.
        ASSERT_TRUE(m) << c.text << ": " << m.error().message();
        EXPECT_EQ(m->type, c.type) << c.text;
        // Compares the whole map, so a parameter that should have been dropped fails the case just
        // as a missing one does.
        EXPECT_EQ(m->params, c.params) << c.text;
    }
}

TEST(MediaType, MalformedValuesFail) {
    // "two words" fails because the unquoted value ends at the blank and the next character is not
    // a semicolon. "a=1; A=2" fails because both names become "a". In "text/plain junk" the text
    // left after the subtype is the error.
    for (const char *text : {"", "   ", "text/", "/plain", "text/plain/x", "text plain", "text/plain; charset",
                             "text/plain; charset=", "text/plain; charset=\"open", "text/plain; name=two words",
                             "text/plain; a=1; A=2", "text/plain junk; charset=x", "text/plain; =x"}) {
        EXPECT_FALSE(parseMediaType(text)) << text;
    }
}

}  // namespace
}  // namespace vesk::msg::internal
