/*
 * Checks the built message byte by byte where it can, and by decoding it again where the exact
 * encoding is not the point. A counting random source and a fixed date make Build repeatable, so
 * whole messages, ids and boundaries can be written out as literals. Most cases call Build and
 * split the result with lines(), which also checks the final line end; the others call the
 * internal helpers or Recipients directly.
 */
#include "veskmail/mailout/mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veskmail/msg/encoded_words.h"
#include "veskmail/msg/transfer.h"

namespace vesk::mailout {
namespace {

using internal::encodeWords;
using internal::quotedPrintable;

// Bytes 0, 1, 2, ... so Message-ID and boundary are known in advance.
std::string counting(std::size_t count) {
    // Starts at 0 in each call, so the boundary begins with the same digits as the Message-ID
    // instead of continuing after them.
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += char(i);
    return out;
}

const base::Time kDate = base::Time::fromUnix(1766052000, 0, 3600);  // Thu, 18 Dec 2025 11:00:00 +0100

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Stops when no CR LF is left. The start then equals the text's size only if the text ended
    // with a line end, which the check below relies on.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the message must end with CR LF";
    return out;
}

// Pins the header order and the single-part form used when there are no files. The answered id is
// also expected at the end of References, after the ids already there.
TEST(Build, SinglePartMessage) {
    Mail mail{.from = "ann@example.test",
              .to = "bob@example.test, cy@example.test",
              .subject = "Lunch",
              .text = "See you\nat noon.",
              .inReplyTo = "<a@x>",
              .references = "<r@x>"};
    EXPECT_EQ(Build(mail, kDate, counting),
              "From: ann@example.test\r\n"
              "To: bob@example.test, cy@example.test\r\n"
              "Subject: Lunch\r\n"
              "Date: Thu, 18 Dec 2025 11:00:00 +0100\r\n"
              "Message-ID: <000102030405060708090a0b.1766052000@example.test>\r\n"
              "In-Reply-To: <a@x>\r\n"
              "References: <r@x> <a@x>\r\n"
              "MIME-Version: 1.0\r\n"
              "X-Mailer: Vellora Mail\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n"
              "\r\n"
              "See you\r\nat noon.\r\n");
}

TEST(Build, EmptyValuesLeaveTheirHeadersOut) {
    const std::string built = Build(Mail{.from = "ann", .text = "x"}, kDate, counting);
    // "To:" is also the end of "In-Reply-To:", so this check fails if either header is written.
    EXPECT_EQ(built.find("To:"), std::string::npos);
    EXPECT_EQ(built.find("Subject:"), std::string::npos);
    EXPECT_EQ(built.find("In-Reply-To:"), std::string::npos);
    EXPECT_EQ(built.find("References:"), std::string::npos);
    // No domain: the reserved fallback keeps the Message-ID well formed.
    EXPECT_NE(built.find("Message-ID: <000102030405060708090a0b.1766052000@vellora.invalid>\r\n"), std::string::npos);
}

// Line breaks in a value must not start a header of their own. The injected text may stay, but
// only inside the line of the value that carried it.
TEST(Build, HeaderValuesStayOnOneLine) {
    Mail mail{.from = "ann@example.test\r\nBcc: eve@example.test",
              .to = "bob@example.test\nX-Evil: 1",
              .subject = "one\r\ntwo  \t three",
              .inReplyTo = "<a@x>\r\nX-Evil: 2"};
    const auto built = lines(Build(mail, kDate, counting));
    EXPECT_EQ(built[0], "From: ann@example.test Bcc: eve@example.test");
    EXPECT_EQ(built[1], "To: bob@example.test X-Evil: 1");
    EXPECT_EQ(built[2], "Subject: one two three");
    // A search from position 0 backwards can match only at the start of the line, so any other
    // result means the line does not begin with the injected name.
    for (const auto &line : built)
        EXPECT_NE(line.rfind("X-Evil", 0), 0u) << line;
}

// Calls id directly with the time 7, so only the domain differs between cases. The last "@"
// counts, and a domain that is empty or holds a blank, a line break or a bracket gives way to the
// fallback.
TEST(Build, MessageIdDomainCannotBreakTheHeader) {
    struct Case {
        const char *from;
        const char *domain;
    } cases[] = {
        {"ann@example.test", "example.test"},
        {"a@b@example.test", "example.test"},
        {"ann", "vellora.invalid"},
        {"ann@", "vellora.invalid"},
        {"ann@example.test\r\nBcc: eve", "vellora.invalid"},
        {"ann@exa mple", "vellora.invalid"},
        {"ann@x>y", "vellora.invalid"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(internal::id(c.from, 7, counting), std::string("<000102030405060708090a0b.7@") + c.domain + ">")
            << c.from;
}

// The second case has a negative offset with a half hour: 10:00 UTC less 5:30 is 04:30, and the
// minus must appear once, before 0530. The third falls on a leap day.
TEST(Build, DateInItsOwnZone) {
    struct Case {
        base::Time date;
        const char *text;
    } cases[] = {
        {base::Time::fromUnix(0, 0, 0), "Thu, 01 Jan 1970 00:00:00 +0000"},
        {base::Time::fromUnix(1766052000, 0, -(5 * 3600 + 30 * 60)), "Thu, 18 Dec 2025 04:30:00 -0530"},
        {base::Time::fromUnix(1709164800, 0, 0), "Thu, 29 Feb 2024 00:00:00 +0000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(internal::rfc5322Date(c.date), c.text);
}

TEST(Build, SubjectOutsideAsciiBecomesQWords) {
    const std::string subject = "Café au lait — rendez-vous à la gare du Nord, quai numéro neuf, à dix heures";
    const auto built = lines(Build(Mail{.from = "a@b", .subject = subject}, kDate, counting));
    // Index 1 is the Subject because the mail has no To, whose header is left out.
    const std::string header = built[1];
    ASSERT_EQ(header.rfind("Subject: =?utf-8?q?", 0), 0u) << header;
    // Skips the nine characters of "Subject: ".
    const std::string value = header.substr(9);
    // Walks the words between spaces; a missing space means the last word, which runs to the end
    // of the value.
    for (std::size_t start = 0, end; start < value.size(); start = end + 1) {
        end = value.find(' ', start);
        if (end == std::string::npos)
            end = value.size();
        EXPECT_LE(end - start, 75u);
    }
    EXPECT_EQ(msg::internal::decodeWords(value), subject);
}

// The handwriting comes before the listed files and is the only inline part. Its seven bytes need
// two padding characters in base64.
TEST(Build, AttachmentsMakeAMultipartMessage) {
    Mail mail{.from = "ann@example.test",
              .text = "Hi",
              .handwriting = "PNGDATA",
              .files = {{"report.pdf", "application/pdf", "%PDF"}}};
    const std::string built = Build(mail, kDate, counting);
    const std::string boundary = "vesk-000102030405060708";
    const auto all = lines(built);
    std::vector<std::string> expectedTail = {
        "MIME-Version: 1.0",
        "X-Mailer: Vellora Mail",
        "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"",
        "",
        "--" + boundary,
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "Hi",
        "--" + boundary,
        "Content-Type: image/png; name=\"handwritten-reply.png\"",
        "Content-Disposition: inline; filename=\"handwritten-reply.png\"",
        "Content-Transfer-Encoding: base64",
        "",
        "UE5HREFUQQ==",
        "--" + boundary,
        "Content-Type: application/pdf; name=\"report.pdf\"",
        "Content-Disposition: attachment; filename=\"report.pdf\"",
        "Content-Transfer-Encoding: base64",
        "",
        "JVBERg==",
        "--" + boundary + "--",
    };
    ASSERT_GE(all.size(), expectedTail.size());
    // Compared from the end, so the headers before MIME-Version need not be repeated here. The
    // size check above keeps the iterator from moving before the first line.
    EXPECT_EQ(std::vector<std::string>(all.end() - long(expectedTail.size()), all.end()), expectedTail);
}

// Covers what may not stand in a quoted name or a type: quotes, backslashes, line breaks, a type
// without a slash, and letters outside ASCII. The type with a line break keeps its slash, so it is
// flattened and not replaced.
TEST(Build, AttachmentNamesAndTypes) {
    struct Case {
        File file;
        const char *type;
        const char *name;
    } cases[] = {
        {{"", "text/plain", "x"}, "text/plain", "attachment-2"},
        {{"say \"hi\".txt", "", "x"}, "application/octet-stream", "say 'hi'.txt"},
        {{"a\\b.bin", "binary", "x"}, "application/octet-stream", "a_b.bin"},
        {{"two\r\nlines.txt", "text/plain\r\nX: y", "x"}, "text/plain X: y", "two lines.txt"},
        {{"Übersicht.pdf", "application/pdf", "x"}, "application/pdf", "=?utf-8?b?w5xiZXJzaWNodC5wZGY=?="},
    };
    for (const auto &c : cases) {
        // The tested file comes second, which is why the nameless one is expected as attachment-2.
        Mail mail{.from = "a@b", .files = {{"first.txt", "text/plain", "1"}, c.file}};
        const std::string built = Build(mail, kDate, counting);
        EXPECT_NE(built.find(std::string("Content-Type: ") + c.type + "; name=\"" + c.name + "\"\r\n"),
                  std::string::npos)
            << built;
        EXPECT_NE(built.find(std::string("Content-Disposition: attachment; filename=\"") + c.name + "\"\r\n"),
                  std::string::npos)
            << built;
    }
}

// 57 bytes fill a line of 76 characters exactly, so 57 and 114 must not leave an empty line
// behind, while one byte more adds a line of 4. No data at all still gives one empty line.
TEST(Build, Base64LinesOf76) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> lineLengths;
    } cases[] = {{0, {0}}, {57, {76}}, {58, {76, 4}}, {114, {76, 76}}, {115, {76, 76, 4}}};
    for (const auto &c : cases) {
        const std::string data(c.size, '\xA5');
        Mail mail{.from = "a@b", .files = {{"f", "application/x", data}}};
        const auto all = lines(Build(mail, kDate, counting));
        // The text part is quoted-printable, so the first match belongs to the file.
        auto at = std::find(all.begin(), all.end(), "Content-Transfer-Encoding: base64");
        ASSERT_NE(at, all.end());
        at += 2;  // past the empty line
        std::string joined;
        for (const auto length : c.lineLengths) {
            ASSERT_NE(at, all.end());
            EXPECT_EQ(at->size(), length) << "size " << c.size;
            joined += *at++;
        }
        // The closing boundary must follow at once, which catches an extra line that the length
        // checks would miss.
        EXPECT_EQ(*at, "--vesk-000102030405060708--") << "size " << c.size;
        EXPECT_EQ(msg::internal::base64Decode(joined, 1 << 20), data);
    }
}

// The inputs aim at the edges: an escape of three characters that does not fit after 74 others,
// blanks before line ends, a line of one dot, empty lines and empty text.
TEST(QuotedPrintable, KeepsLinesShortAndDecodesBack) {
    const std::string cases[] = {
        std::string(200, 'a'),
        std::string(74, 'a') + "===",
        "trailing space \r\nand tab\t\r\nend",
        "naïve café ünïcödé " + std::string(90, 'x') + "\r\n.\r\n",
        "a=b\r\n\r\n\r\n",
        "",
    };
    for (const auto &text : cases) {
        const std::string encoded = quotedPrintable(text);
        // The encoder does not end its output with a line end, and lines() wants one, so it is
        // added here.
        for (const auto &line : lines(encoded + "\r\n")) {
            EXPECT_LE(line.size(), 76u) << line;
            // A final "=" marks a soft line break, which is not part of the text. Other lines must
            // not end in a blank, as mail transport may strip it.
            if (!line.empty() && line.back() != '=') {
                EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << "blank before a line end: " << line;
            }
            for (const char c : line)
                EXPECT_TRUE(c == '\t' || (c >= 32 && c < 127)) << line;
        }
        EXPECT_EQ(msg::internal::quotedPrintableDecode(encoded, 1 << 20), text);
    }
}

TEST(Build, BodyLineEndsBecomeCrLf) {
    const std::string built = Build(Mail{.from = "a@b", .text = "one\ntwo\r\nthree"}, kDate, counting);
    // The leading empty line ties the match to the start of the body, right after the headers.
    EXPECT_NE(built.find("\r\n\r\none\r\ntwo\r\nthree\r\n"), std::string::npos) << built;
    // Two CRs in a row would mean the existing CR LF was given another CR.
    EXPECT_EQ(built.find("\r\r"), std::string::npos);
}

// The 40 plain letters push the word limit into the accented run. In "q" form an é takes six
// characters, so a cut made by length alone could split its two bytes.
TEST(EncodeWords, WholeCharactersPerWord) {
    const std::string text = std::string(40, 'a') + "ééééééééééééééééééééééé日本語のテキスト";
    for (const char encoding : {'q', 'b'}) {
        const std::string words = encodeWords(text, encoding);
        for (std::size_t start = 0, end; start < words.size(); start = end + 1) {
            end = words.find(' ', start);
            if (end == std::string::npos)
                end = words.size();
            EXPECT_LE(end - start, 75u) << encoding;
            // Each word decodes alone: no UTF-8 sequence is cut.
            const auto decoded = msg::internal::decodeWords(words.substr(start, end - start));
            // These three bytes are U+FFFD, the replacement character, in UTF-8.
            EXPECT_EQ(decoded.find("\xEF\xBF\xBD"), std::string::npos) << encoding;
        }
        // Decoders drop the space between neighbouring encoded words, so the text's own space must
        // be carried inside a word to come back.
        EXPECT_EQ(msg::internal::decodeWords(words), text) << encoding;
    }
    EXPECT_EQ(encodeWords("plain ascii", 'q'), "plain ascii");
}

TEST(Recipients, SplitsAndChecksEveryPiece) {
    struct Case {
        const char *to;
        std::vector<std::string> addresses;
        const char *error;
    } cases[] = {
        {"a@x.test, b@x.test;c@x.test", {"a@x.test", "b@x.test", "c@x.test"}, nullptr},
        {"  ;, a@x.test ,,", {"a@x.test"}, nullptr},
        {"", {}, "no address to send to"},
        {" ,; ", {}, "no address to send to"},
        {"Bob <bob@x.test>", {}, "\"Bob\" is not an email address"},
        {"<bob@x.test>", {}, "\"<bob@x.test>\" is not an email address"},
        {"a@b@c", {}, "\"a@b@c\" is not an email address"},
        {"a@x.test\r\nRCPT TO:<e@x.test>", {}, "\"a@x.test\\r\\nRCPT\" is not an email address"},
        {"\"q\"@x.test", {}, "\"\\\"q\\\"@x.test\" is not an email address"},
    };
    for (const auto &c : cases) {
        auto got = Recipients(c.to);
        if (c.error) {
            ASSERT_FALSE(got) << c.to;
            EXPECT_EQ(got.error().message(), c.error);
        } else {
            ASSERT_TRUE(got) << c.to << ": " << got.error().message();
            EXPECT_EQ(*got, c.addresses);
        }
    }
}

// Uses the default random source. Mail and date are the same in both calls, so only the random id
// and boundary can make the results differ.
TEST(Build, FreshIdsAndBoundariesEachCall) {
    Mail mail{.from = "a@b", .files = {{"f", "a/b", "x"}}};
    EXPECT_NE(Build(mail, kDate), Build(mail, kDate));
}

}  // namespace
}  // namespace vesk::mailout
