/*
 * Runs whole messages, written out here or read from fixtures, through ParseWeb and checks the
 * texts, HTML, file list and files on disk that come out. The size, count and budget limits are
 * tested close to their edges, with bodies built to an exact length by small helpers. Tests that
 * write attachments work in a temporary folder, and picture lookups are lambdas that record what
 * they were asked. Snippet and Header are also called directly with short inputs.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/msg/decode.h"

namespace vesk::msg {
namespace {

using testing::readFile;
using testing::sourcePath;

std::string fixture(const std::string &name) { return readFile(sourcePath("veskmail/msg/testdata/mail/" + name)); }

// A failed parse is recorded without stopping the test and gives an empty Message, so a caller
// that indexes files should assert their number first.
Message parse(std::string_view raw, const std::string &dir = "", const Fetch &fetch = {}) {
    auto m = ParseWeb(raw, dir, fetch);
    EXPECT_TRUE(m) << (m ? "" : m.error().message());
    return m ? std::move(m).value() : Message{};
}

std::vector<std::string> names(const Message &m) {
    std::vector<std::string> out;
    for (const File &f : m.files)
        out.push_back(f.name);
    return out;
}

// A multipart/mixed message with the given raw parts (header, blank line, body each).
std::string mixed(const std::vector<std::string> &parts, const std::string &boundary = "b") {
    std::string raw = "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n";
    for (const auto &p : parts)
        raw += "--" + boundary + "\r\n" + p + "\r\n";
    // The line break added after each part is the one multipartParts cuts off before a delimiter,
    // so a part keeps its exact size: picture(600) arrives as 600 bytes, not 602.
    return raw + "--" + boundary + "--\r\n";
}

// The extra text must be whole header lines, each with its own line end, because the blank line
// that closes the header follows it directly.
std::string picture(std::size_t size, const std::string &extra = "") {
    return "Content-Type: image/png\r\n" + extra + "\r\n" + std::string(size, 'P');
}

// Compares the complete JSON form, so a change to a field's value or to the encoding shows up
// here. The encoder ends without a line feed and the fixture has one, hence the added "\n".
TEST(ParseWeb, HeaderFieldsBodiesAndFilesOfARealMessage) {
    Message m = parse(fixture("menu.eml"));
    auto json = base::encodeIndented(base::Json(m));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json + "\n", fixture("menu.json"));
}

// Byte 0x80 shows that the two Latin charsets are kept apart: iso-8859-1 gives U+0080,
// windows-1252 the euro sign. A Content-Type that cannot be parsed, such as one with charset given
// twice, falls back to plain text, so its markup stays visible. Blanks and line breaks inside
// base64 are skipped.
TEST(ParseWeb, PlainTextReadings) {
    const struct {
        std::string raw, text;
    } cases[] = {
        {"Subject: x\r\n\r\ncaf\xc3\xa9\r\n", "caf\xc3\xa9"},
        {fixture("no-type-1252.eml"), "Line one\xc3\xa9"},
        {"Content-Type: text/plain; charset=iso-8859-1\r\n\r\n\x80", "\xc2\x80"},
        {"Content-Type: text/plain; charset=windows-1252\r\n\r\n\x80", "\xe2\x82\xac"},
        {"Content-Type: text/plain; charset=koi8-r\r\n\r\n\xf0\xd2\xc9\xd7\xc5\xd4",
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"Content-Type: text/plain; charset=\"utf-8\" junk\r\n\r\nbad type reads as plain text", "bad type reads as plain text"},
        {"Content-Type: text/html; charset=utf-8; charset=latin1\r\n\r\n<b>not html</b>", "<b>not html</b>"},
        {"Content-Transfer-Encoding: base64\r\n\r\nSGVs bG8g\r\nd29y\tbGQ=", "Hello world"},
        {"Content-Transfer-Encoding: quoted-printable\r\n\r\nsoft=\r\nbreak =3D done", "softbreak = done"},
        {fixture("truncated.eml"), "The first part is whole.\n\nThe second part was cut off in the middle of"},
        {fixture("forwarded.eml"), "See below.\n\nThe report, d\xc3\xa9j\xc3\xa0 vu."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse(c.raw).text, c.text) << c.raw;
}

TEST(ParseWeb, PlainTextWinsOverHtmlAndHtmlOnlyGivesItsText) {
    Message both = parse(fixture("menu.eml"));
    EXPECT_EQ(both.text, "Hallo Ann,\r\n\r\ndas Caf\xc3\xa9 hat am Freitag ein neues Men\xc3\xbc. Bis dann!");
    EXPECT_FALSE(both.html.empty());

    // The lookup notes the addresses it gets and answers under the same address, which is the key
    // replacement() searches for. A 1200 by 800 picture whose tag gives no width would be shown at
    // 600 by 400.
    std::vector<std::string> asked;
    Fetch fetch = [&](const std::vector<std::string> &urls) {
        asked = urls;
        return std::map<std::string, WebImage>{{"https://img.example.com/banner.png", {"/cache/banner.png", 1200, 800}}};
    };
    Message news = parse(fixture("newsletter.eml"), "", fetch);
    EXPECT_EQ(asked, std::vector<std::string>{"https://img.example.com/banner.png"});
    EXPECT_EQ(news.html + "\n", fixture("newsletter.html"));
    EXPECT_EQ(news.text, "Prices in \xe2\x82\xac for everyone\n\nRead more at our site.");
    EXPECT_EQ(news.snippet, "Prices in \xe2\x82\xac for everyone Read more at our site.");

    // Without a picture lookup nothing is asked and the picture shows its alternative text.
    Message offline = parse(fixture("newsletter.eml"));
    // With an empty Fetch the map of pictures stays empty, so replacement() falls through to the
    // alternative text.
    EXPECT_NE(offline.html.find("[Banner]"), std::string::npos);
    EXPECT_EQ(offline.html.find("file://"), std::string::npos);
}

// A cid: address is not a web address, and the https picture sits in a block that
// withoutHiddenBlocks removes. The list of addresses is therefore empty, and ParseWeb must not
// call the lookup at all.
TEST(ParseWeb, NoLookupCallWhenThereIsNothingToFetch) {
    int calls = 0;
    Fetch fetch = [&](const std::vector<std::string> &) {
        ++calls;
        return std::map<std::string, WebImage>{};
    };
    parse("Content-Type: text/html\r\n\r\n<p>no pictures <img src=\"cid:x\"> "
          "<div style=\"display:none\"><img src=\"https://hidden.example/x.png\"></div></p>",
          "", fetch);
    EXPECT_EQ(calls, 0);
}

// The type alone does not decide: list.txt is text/plain and is still listed as a file instead of
// being added to the text.
TEST(ParseWeb, WhatCountsAsAFile) {
    Message m = parse(fixture("calendar.eml"));
    EXPECT_EQ(m.text, "Notes shown as text.");
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[0].name, "file-1.ics");
    EXPECT_EQ(m.files[0].type, "text/calendar");
    EXPECT_EQ(m.files[1].name, "list.txt");
    EXPECT_EQ(m.files[1].type, "text/plain");
    EXPECT_EQ(m.files[1].size, 23);

    // Subject and sender are taken from the outermost header, whatever the forwarded message
    // inside carries.
    Message fwd = parse(fixture("forwarded.eml"));
    EXPECT_EQ(fwd.subject, "Fwd: report");
    EXPECT_EQ(fwd.from, "Carl");
    EXPECT_EQ(names(fwd), std::vector<std::string>{"figures.csv"});
}

// Encoded words are decoded before the name is checked, so the stray byte FF and the zero-width
// space in the fifth row each turn into "_". Separators and characters such as ":" and "*" are
// replaced too, while leading dots stay. A name of just "." or ".." counts as none; the made-up
// name takes its extension from the type, and an unknown type gets no extension.
TEST(ParseWeb, NamesAreSanitisedOrMadeUp) {
    const struct {
        std::string disposition, type, want;
    } cases[] = {
        {"attachment; filename=\"../../etc/passwd\"", "application/octet-stream", ".._.._etc_passwd"},
        {"attachment; filename=\"a:b*c?.txt\"", "text/plain", "a_b_c_.txt"},
        {"attachment; filename=\"  r\xc3\xa9sum\xc3\xa9 (1).pdf  \"", "application/pdf", "r\xc3\xa9sum\xc3\xa9 (1).pdf"},
        {"attachment; filename=\"=?utf-8?b?0L/RgNC40LLQtdGCLnR4dA==?=\"", "text/plain",
         "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt"},
        {"attachment; filename=\"=?utf-8?q?a=FFb=E2=80=8B.txt?=\"", "text/plain", "a_b_.txt"},
        {"attachment; filename=\"..\"", "application/pdf", "file-1.pdf"},
        {"attachment; filename=\".\"", "application/x-unheard-of", "file-1"},
        {"attachment", "image/png", "file-1.png"},
    };
    for (const auto &c : cases) {
        // The 700 byte body keeps the image/png row above the 600 byte minimum for pictures; a
        // short one would be dropped and leave no name to compare.
        Message m = parse(mixed({"Content-Type: " + c.type + "\r\nContent-Disposition: " + c.disposition + "\r\n\r\n" +
                                 std::string(700, 'x')}));
        EXPECT_EQ(names(m), std::vector<std::string>{c.want}) << c.disposition;
    }
}

TEST(ParseWeb, SmallPicturesAreDroppedAndFilesCapped) {
    // The minimum is inclusive: 599 bytes are dropped and 600 kept. An empty picture is dropped
    // even when it is marked as an attachment.
    Message pictures = parse(mixed({picture(400), picture(599), picture(600), picture(0, "Content-Disposition: attachment\r\n")}));
    ASSERT_EQ(pictures.files.size(), 1u);
    EXPECT_EQ(pictures.files[0].size, 600);

    // One more than the limit of 12, with numbered names, which shows that the first twelve are
    // kept in order and the thirteenth is dropped.
    std::vector<std::string> thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen.push_back("Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=f" +
                           std::to_string(i) + ".pdf\r\n\r\ndata");
    Message capped = parse(mixed(thirteen));
    ASSERT_EQ(capped.files.size(), 12u);
    EXPECT_EQ(capped.files.back().name, "f12.pdf");
}

// The container counts as part 1, so p59 is the sixtieth part and is still read, while p60 would
// be the sixty-first.
TEST(ParseWeb, AtMostSixtyPartsAreLookedAt) {
    std::vector<std::string> parts;
    for (int i = 1; i <= 60; ++i)
        parts.push_back("Content-Type: text/plain\r\n\r\np" + std::to_string(i));
    Message m = parse(mixed(parts));  // the container is the first part
    EXPECT_NE(m.text.find("p59"), std::string::npos);
    EXPECT_EQ(m.text.find("p60"), std::string::npos);
}

// Wraps a text in 2000 alternating message and multipart levels, from the inside out. The walk has
// to give up at the part limit, long before the innermost text, and still return the message with
// its subject. Each multipart level has its own boundary, so an outer level does not split at the
// delimiters of an inner one.
TEST(ParseWeb, DeepNestingEndsAtThePartLimit) {
    std::string raw = "Content-Type: text/plain\r\n\r\ninnermost";
    for (int i = 0; i < 2000; ++i)
        raw = (i % 2 ? "Content-Type: message/rfc822\r\n\r\n" : "Content-Type: multipart/mixed; boundary=n" +
                                                                   std::to_string(i) + "\r\n\r\n--n" + std::to_string(i) + "\r\n") +
              raw + (i % 2 ? "" : "\r\n--n" + std::to_string(i) + "--");
    Message m = parse("Subject: deep\r\n" + raw);
    EXPECT_EQ(m.subject, "deep");
    EXPECT_EQ(m.text, "");
}

// Every level holds all the levels inside it, so decoding costs about the text size times the
// number of levels. Both cases stay below 60 parts, 51 and 31, so the part limit cannot be what
// empties the second text.
TEST(ParseWeb, EncodedContainersShareOneBudget) {
    // Each level is quoted-printable, so each is decoded into memory.
    auto nest = [](std::size_t textSize, int levels) {
        std::string raw = "Content-Type: text/plain\r\n\r\n" + std::string(textSize, 't');
        for (int i = 0; i < levels; ++i)
            raw = "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + raw;
        return "Subject: nest\r\n" + raw;
    };
    // About 1000 bytes at each of 50 levels, plus the headers, is far below the budget, so the
    // text comes through whole.
    EXPECT_EQ(parse(nest(1000, 50)).text, std::string(1000, 't'));
    Message overBudget = parse(nest(3 * 1024 * 1024, 30));  // 90 MiB decoded in all
    EXPECT_EQ(overBudget.subject, "nest");
    EXPECT_EQ(overBudget.text, "");
}

// An attachment may have exactly 25 MiB, and one byte more drops it from the list. A body text is
// treated differently: past 4 MiB it is cut to that length, not dropped.
TEST(ParseWeb, SizeLimitsOfAttachmentsAndBodies) {
    const std::size_t mib = 1024 * 1024;
    auto attachment = [](std::size_t size) {
        return "Content-Type: application/zip\r\nContent-Disposition: attachment; filename=a.zip\r\n\r\n" +
               std::string(size, 'z');
    };
    EXPECT_EQ(parse(mixed({attachment(25 * mib)})).files.size(), 1u);
    EXPECT_EQ(parse(mixed({attachment(25 * mib + 1)})).files.size(), 0u);
    Message longText = parse("Content-Type: text/plain\r\n\r\n" + std::string(4 * mib + 10, 't'));
    EXPECT_EQ(longText.text.size(), 4 * mib);
}

TEST(ParseWeb, InlinePicturesAreWrittenAndShown) {
    testing::TempDir tmp;
    std::string dir = tmp.file("INBOX/42.files");
    // The 1000 base64 letters decode to 750 zero bytes (1000 / 4 * 3), which is the size and
    // content checked below. The Content-ID has angle brackets and blanks around it and must still
    // match cid:logo@shop.
    std::string related =
        "From: shop@example.com\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n<p>Hi</p><img src=\"cid:logo@shop\" alt=\"Shop\"><img src=\"cid:gone@shop\" alt=\"Gone\">\r\n"
        "--r\r\nContent-Type: image/png; name=logo.png\r\nContent-ID: < logo@shop >\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        std::string(1000, 'A') + "\r\n--r--\r\n";
    // Under this mask, files and folders would normally come out as 0600 and 0700. The checks for
    // 0644 and 0755 therefore prove that the modes are set whatever the caller's mask is, the
    // parent folder INBOX included.
    testing::ScopedUmask mask(077);
    Message m = parse(related, dir);
    ASSERT_EQ(m.files.size(), 1u);
    const File &logo = m.files[0];
    EXPECT_EQ(logo.name, "logo.png");
    EXPECT_TRUE(logo.isInline);
    EXPECT_EQ(logo.type, "image/png");
    EXPECT_EQ(logo.size, 750);
    EXPECT_EQ(logo.path, dir + "/00-logo.png");
    EXPECT_EQ(readFile(logo.path), std::string(750, '\0'));
    struct stat st;
    ASSERT_EQ(::stat(logo.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(tmp.file("INBOX").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The width is kInlineWidth, whatever size the picture has. No file matches gone@shop, so that
    // tag becomes its alternative text.
    EXPECT_EQ(m.html, "<p>Hi</p><br><img src=\"file://" + dir + "/00-logo.png\" width=\"560\"><br>[Gone]");

    // The same message again writes the same file; without a folder nothing is written.
    EXPECT_EQ(parse(related, dir).files[0].path, logo.path);
    // Without a folder the file is listed with an empty path, which replacement() passes over, so
    // the logo too becomes its alternative text.
    Message listed = parse(related);
    EXPECT_EQ(listed.files[0].path, "");
    EXPECT_EQ(listed.html, "<p>Hi</p>[Shop][Gone]");
}

// A regular file stands where the parent folder would have to be, so the folder cannot be made.
// The failure must cost only the path, not the entry or the message.
TEST(ParseWeb, AFileThatCannotBeWrittenIsStillListed) {
    testing::TempDir tmp;
    testing::writeFile(tmp.file("taken"), "a file, not a folder");
    Message m = parse(mixed({picture(700, "Content-Disposition: attachment; filename=p.png\r\n")}), tmp.file("taken/1.files"));
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].name, "p.png");
    EXPECT_EQ(m.files[0].path, "");
}

// The three inputs have no header field at their start, which is the one thing ParseWeb refuses
// here.
TEST(ParseWeb, OnlyANonMessageIsAnError) {
    for (const char *raw : {"", "not a header line\r\n\r\nbody", "\r\n\r\nbody only"})
        EXPECT_FALSE(ParseWeb(raw, "")) << raw;
    // Without a boundary multipartParts gives no parts, so the "--" line is not taken for a
    // delimiter and the text stays empty. The missing date shows as the zero Time, which is
    // written as year 1.
    auto m = ParseWeb("X: y\r\nContent-Type: multipart/mixed\r\n\r\n--\r\nno boundary parameter", "");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "");
    EXPECT_EQ(base::Json(m->date), "0001-01-01T00:00:00Z");
}

// The first row has six lines with text and loses the sixth; the blank line between them does not
// count. The last row repeats a two-byte letter, which the string constructor cannot do, so a loop
// builds it. A limit counted in bytes would cut it after 80 letters.
TEST(Snippet, FirstUnquotedLinesCollapsed) {
    EXPECT_EQ(parse(fixture("reply.eml")).snippet, "Yes, noon works. See you there.");
    const struct {
        std::string text, want;
    } cases[] = {
        {"one\ntwo\n\nthree\nfour\nfive\nsix", "one two three four five"},
        {"  a \t b  \n>quoted\n c", "a b c"},
        {"", ""},
        {std::string(160, 'x'), std::string(160, 'x')},
        {std::string(161, 'x'), std::string(160, 'x') + "\xe2\x80\xa6"},
        {[] { std::string s; for (int i = 0; i < 161; ++i) s += "\xc3\xa9"; return s; }(),
         [] { std::string s; for (int i = 0; i < 160; ++i) s += "\xc3\xa9"; return s + "\xe2\x80\xa6"; }()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Snippet(c.text), c.want) << c.text;
}

// The block ends without a line break after the date, and its folded subject must come out with a
// single space. The date keeps the offset it was sent with.
TEST(Header, SenderSubjectAndDateOfAHeaderBlock) {
    HeaderSummary h = Header("From: =?utf-8?q?J=C3=B6rg?= <j@example.de>\r\nSubject: Hello\r\n  again\r\n"
                             "Date: Fri, 8 Mar 2024 17:05:09 +0100");
    EXPECT_EQ(h.name, "J\xc3\xb6rg");
    EXPECT_EQ(h.address, "j@example.de");
    EXPECT_EQ(h.subject, "Hello again");
    EXPECT_EQ(h.date.format(), "2024-03-08T17:05:09+01:00");

    // Bare line feeds are accepted as line ends. A From that holds no address is kept as the name,
    // so the message list still has something to show.
    HeaderSummary fallback = Header("From: Not An Address\nSubject: x\nDate: soon\n");
    EXPECT_EQ(fallback.name, "Not An Address");
    EXPECT_EQ(fallback.address, "");
    EXPECT_TRUE(fallback.date.isZero());

    // A block that cannot be read gives an empty summary, since Header has no way to report an
    // error.
    HeaderSummary broken = Header("no header here");
    EXPECT_EQ(broken.name, "");
    EXPECT_EQ(broken.subject, "");
    EXPECT_TRUE(broken.date.isZero());
}

}  // namespace
}  // namespace vesk::msg
