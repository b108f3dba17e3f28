/*
 * Checks the request builders byte by byte and parse() on replies put together by hand. field()
 * and header() form the expected bytes without calling ippWriter, so a mistake in the writer can't
 * hide in the expectation. Requests are compared as hex text, which keeps zero bytes readable in a
 * failure. The parameterized suites each run one body over a table of cases, and the plain tests
 * at the end cover short replies and boolean().
 */
#include "veskmail/cmd/vesk-print/ipp.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-print/commands.h"

namespace vesk::print {
namespace {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up give an index from 0 to 15 instead
    // of a negative one.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One attribute value as it sits on the wire, written out by hand.
std::string field(int tag, std::string_view name, std::string_view value) {
    // Tag, name length, name, value length, value: field(0x44, "", "letter") is 44, 00 00, 00 06
    // and the six letters.
    std::string out(1, static_cast<char>(tag));
    out += static_cast<char>(name.size() >> 8);
    out += static_cast<char>(name.size());
    out += name;
    out += static_cast<char>(value.size() >> 8);
    out += static_cast<char>(value.size());
    out += value;
    return out;
}

std::string header(int operation, std::string_view uri) {
    // The explicit length keeps the zero byte, which would otherwise end the literal.
    std::string out{"\x02\x00", 2};
    out += static_cast<char>(operation >> 8);
    out += static_cast<char>(operation);
    // Request id 1 in four bytes, then the tag that opens the operation group.
    out += std::string("\x00\x00\x00\x01\x01", 5);
    out += field(0x47, "attributes-charset", "utf-8");
    out += field(0x48, "attributes-natural-language", "en");
    out += field(0x45, "printer-uri", uri);
    return out;
}

// The lengths are spelled out here instead of coming from field(): 0012 is 18, the size of
// "attributes-charset", and 001b is 27, the size of the address. The "0000" before the last value
// is the empty name of a second value.
TEST(IppRequest, GetPrinterAttributesIsByteExact) {
    const std::string uri = "ipp://192.168.1.5/ipp/print";
    std::string expected =
        "0200000b00000001"
        "01"
        "470012" + hex("attributes-charset") + "0005" + hex("utf-8") +
        "48001b" + hex("attributes-natural-language") + "0002" + hex("en") +
        "45000b" + hex("printer-uri") + "001b" + hex(uri) +
        "440014" + hex("requested-attributes") + "0003" + hex("all") +
        "440000" "0012" + hex("media-col-database") +
        "03";
    EXPECT_EQ(hex(printerAttributesMessage(uri)), expected);
}

TEST(IppRequest, GetJobAttributesAsksForTheJobStateOfThatJob) {
    // Job 300 is 0x012c. The user passed in is empty, so the default name is expected in its
    // place.
    std::string expected = header(0x0009, "ipp://p/ipp") + field(0x21, "job-id", std::string("\x00\x00\x01\x2c", 4)) +
                           field(0x42, "requesting-user-name", "Vellora") +
                           field(0x44, "requested-attributes", "job-state") + field(0x44, "", "job-state-reasons") +
                           "\x03";
    EXPECT_EQ(hex(jobAttributesMessage("ipp://p/ipp", 300, "")), hex(expected));
}

struct PrintJobCase {
    const char *what;
    printRequest request;
    std::string operationTail;  // after printer-uri
    std::string jobGroup;       // after the tag 02
};

class PrintJobEncoding : public ::testing::TestWithParam<PrintJobCase> {};

TEST_P(PrintJobEncoding, IsByteExact) {
    const auto &c = GetParam();
    // The comparison covers order as well as content: the operation attributes, tag 02, the job
    // attributes and the end tag must follow one another exactly so.
    std::string expected = header(0x0002, c.request.uri) + c.operationTail + "\x02" + c.jobGroup + "\x03";
    EXPECT_EQ(hex(printJobMessage(c.request)), hex(expected)) << c.what;
}

std::string defaults(const char *format = "application/pdf") {
    return field(0x42, "requesting-user-name", "Vellora") + field(0x42, "job-name", "Vellora") +
           field(0x49, "document-format", format);
}

// Color that is off is sent as "monochrome", not left out.
const std::string mono = field(0x44, "print-color-mode", "monochrome");

printRequest req(std::string pages = "", int copies = 0) {
    printRequest r;
    r.uri = "ipp://127.0.0.1:8631/ipp/print";
    r.format = "application/pdf";
    r.pages = std::move(pages);
    r.copies = copies;
    return r;
}

// Copies are sent from two upwards. A page range needs a number on both sides of the dash: "2-5"
// becomes two 4-byte integers, while "3", "2-x" and "-5" send no range and the job still goes out.
// The "everything" case fixes the order of the job attributes, with copies first and page-ranges
// last.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintJobEncoding,
    ::testing::Values(
        PrintJobCase{"defaults", req(), defaults(), mono},
        PrintJobCase{"one copy sends no copies", req("", 1), defaults(), mono},
        PrintJobCase{"two copies", req("", 2), defaults(), field(0x21, "copies", std::string("\0\0\0\x02", 4)) + mono},
        PrintJobCase{"a range", req("2-5"), defaults(),
                     mono + field(0x33, "page-ranges", std::string("\0\0\0\x02\0\0\0\x05", 8))},
        PrintJobCase{"a single page is all pages", req("3"), defaults(), mono},
        PrintJobCase{"a part that is no number", req("2-x"), defaults(), mono},
        PrintJobCase{"an empty first part", req("-5"), defaults(), mono},
        PrintJobCase{"everything", [] {
                         auto r = req("1-10", 3);
                         r.user = "ana";
                         r.name = "Notes";
                         r.sides = "two-sided-long-edge";
                         r.color = true;
                         r.media = "iso_a4_210x297mm";
                         return r;
                     }(),
                     field(0x42, "requesting-user-name", "ana") + field(0x42, "job-name", "Notes") +
                         field(0x49, "document-format", "application/pdf"),
                     field(0x21, "copies", std::string("\0\0\0\x03", 4)) + field(0x44, "sides", "two-sided-long-edge") +
                         field(0x44, "print-color-mode", "color") + field(0x44, "media", "iso_a4_210x297mm") +
                         field(0x33, "page-ranges", std::string("\0\0\0\x01\0\0\0\x0a", 8))},
        PrintJobCase{"an empty format is still sent", [] {
                         // Unlike the user and the job name, an empty format gets no default; the
                         // attribute goes out with a value length of 0.
                         auto r = req();
                         r.format = "";
                         return r;
                     }(),
                     defaults(""), mono}));

// The 8-byte header that parse() expects; a status of 0x0400 lands in bytes 2 and 3 as 04 00.
std::string reply(std::uint16_t status, const std::string &attributes) {
    std::string out{"\x02\x00", 2};
    out += static_cast<char>(status >> 8);
    out += static_cast<char>(status);
    out += std::string("\0\0\0\x01", 4);
    return out + attributes;
}

struct ParseCase {
    const char *what;
    std::string body;
    std::uint16_t status;
    std::map<std::string, std::vector<std::string>> attrs;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, DecodesOneFlatMap) {
    const auto &c = GetParam();
    auto r = parse(c.body);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.what;
    // The whole map is compared, so an attribute that should have been dropped fails the case too.
    EXPECT_EQ(r->attrs, c.attrs) << c.what;
}

// One named value and one unnamed, with no end tag, so that a case can go on with more bytes or a
// cut.
const std::string media = "\x01" + field(0x44, "media-supported", "a4") + field(0x44, "", "letter");

// The cut value claims six bytes but substr(0, 10) leaves "ab", and the cut name claims 32 with
// two present; both keep the media list. That literal is split before "ab" because the letters
// would otherwise be read as part of \x20. In the nested case depth rises to 2 and returns to 0
// before "sides-supported", which is therefore kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    ::testing::Values(
        ParseCase{"a bare header", reply(0x0001, ""), 0x0001, {}},
        ParseCase{"additional values", reply(0, media + "\x03"), 0, {{"media-supported", {"a4", "letter"}}}},
        ParseCase{"groups are flattened", reply(0, "\x01" + field(0x45, "printer-uri", "u") + "\x04" +
                                                       field(0x21, "printer-state", std::string("\0\0\0\3", 4)) + "\x03"),
                  0, {{"printer-uri", {"u"}}, {"printer-state", {std::string("\0\0\0\3", 4)}}}},
        ParseCase{"the end tag stops reading", reply(0, media + "\x03" + field(0x44, "late", "x")), 0,
                  {{"media-supported", {"a4", "letter"}}}},
        ParseCase{"a value cut short keeps what came before",
                  reply(0x0400, media + field(0x44, "cut", "abcdef").substr(0, 10)), 0x0400,
                  {{"media-supported", {"a4", "letter"}}}},
        ParseCase{"a name cut short", reply(0, media + std::string("\x44\x00\x20" "ab", 5)), 0,
                  {{"media-supported", {"a4", "letter"}}}},
        ParseCase{"nested collections are dropped whole",
                  reply(0, "\x04" + field(0x44, "media-default", "a4") + field(0x34, "media-col-database", "") +
                               field(0x4a, "", "media-size") + field(0x34, "", "") + field(0x21, "x-dimension", "1234") +
                               field(0x37, "", "") + field(0x37, "", "") + field(0x34, "", "") +
                               field(0x37, "", "") + field(0x44, "sides-supported", "one-sided") + "\x03"),
                  0, {{"media-default", {"a4"}}, {"sides-supported", {"one-sided"}}}},
        ParseCase{"a stray end of collection is harmless",
                  reply(0, field(0x37, "", "") + field(0x44, "sides-supported", "one-sided")), 0,
                  {{"sides-supported", {"one-sided"}}}},
        ParseCase{"values keep their raw bytes", reply(0, field(0x41, "printer-info", "\xff\xfe")), 0,
                  {{"printer-info", {"\xff\xfe"}}}}));

TEST(Parse, ABodyUnderEightBytesIsAShortReply) {
    // Nothing at all and one byte too few; the bare header case above shows that eight bytes are
    // enough.
    for (std::string body : {std::string(), std::string("\x02\x00\x00\x00\x00\x00\x00", 7)}) {
        auto r = parse(body);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "the printer sent a short reply");
    }
}

TEST(Response, BooleanIsTrueOnlyForTheSingleByteOne) {
    response r;
    // "c" starts with the right byte but is two long, so looking at the first byte alone wouldn't
    // do.
    r.attrs = {{"a", {"\x01"}}, {"b", {std::string("\0", 1)}}, {"c", {"\x01\x01"}}, {"d", {"\x02"}}};
    EXPECT_TRUE(r.boolean("a"));
    for (const char *name : {"b", "c", "d", "missing"})
        EXPECT_FALSE(r.boolean(name)) << name;
    EXPECT_EQ(r.str("missing"), "");
}

}  // namespace
}  // namespace vesk::print
