/*
 * Pins the exact text of encoded JSON and the rules of typed reading. The writing tests compare
 * whole encoded strings, so a change in member order, escaping or spacing shows up. The reading
 * tests parse small literals and look at the result as well as at what a refused read leaves in
 * its target. Pair and decodePair serve as the sample record for reading lists through a decode
 * function.
 */
#include "veskmail/base/json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

// Keys compare by bytes, so Zeta comes before the lower-case names. Only the outer object is
// sorted: the record in the list keeps id, name, email, which is not alphabetical.
TEST(JsonWriting, AssembledObjectsAreSortedRecordsKeepTheirOrder) {
    Json record = Json::object();
    record["id"] = "a1";
    record["name"] = "Ann";
    record["email"] = "ann@example.org";
    Json reply = Json::object();
    reply["ok"] = true;
    reply["accounts"] = Json::array({record});
    reply["Zeta"] = 1;

    auto line = encodeLine(sortedObject(reply));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"({"Zeta":1,"accounts":[{"id":"a1","name":"Ann","email":"ann@example.org"}],"ok":true})");
}

TEST(JsonWriting, EscapesMarkupAndReplacesBadUtf8) {
    // A sequence cut off after two of its three bytes gives one U+FFFD, not one for each byte. The
    // last text needs its length of 5 given, since the NUL would otherwise end it after three
    // characters.
    struct Case {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
        {"cut \xe2\x82", "\"cut \xef\xbf\xbd\""},
        {"line\nquote\"back\\", R"("line\nquote\"back\\")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
    };
    for (const auto &c : cases) {
        auto line = encodeLine(Json(c.text));
        ASSERT_TRUE(line) << c.text;
        EXPECT_EQ(*line, c.encoded) << c.text;
    }
    // Keys are escaped as well, because the escaping works on the finished text.
    Json keyed = Json::object();
    keyed["a<b"] = "x";
    EXPECT_EQ(*encodeLine(keyed), R"({"a\u003cb":"x"})");
}

TEST(JsonWriting, ValuesJsonCannotHoldFailWithTheEncodersMessage) {
    Json reply = Json::object();
    reply["ok"] = true;
    // The NaN sits behind a good number in a nested list, so the check has to descend and go on
    // past the first element.
    reply["items"] = Json::array({1.5, std::nan("")});
    auto line = encodeLine(reply);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message(), "json: unsupported value: NaN");
}

TEST(JsonWriting, TheFileFormIsIndentedByTwoWithoutFinalLineFeed) {
    Json index = Json::object();
    // Empty texts and lists stay on one line even in the indented form.
    index["box"] = "";
    index["items"] = Json::array();
    EXPECT_EQ(*encodeIndented(index), "{\n  \"box\": \"\",\n  \"items\": []\n}");
}

TEST(JsonReading, MembersAreTypedAndMissingOrNullOnesLeaveTheDefault) {
    auto parsed = parseJson(R"({"s":"x","b":true,"n":7,"u":4294967295,"l":["a","b"],"z":null})");
    ASSERT_TRUE(parsed);
    // The starting values differ from those in the text, so a read that did nothing would be
    // noticed; z alone must keep its own, as its member is null.
    std::string s, z = "kept";
    bool b = false;
    int n = 0;
    std::uint32_t u = 0;
    std::vector<std::string> l;
    EXPECT_TRUE(readMember(*parsed, "s", s));
    EXPECT_TRUE(readMember(*parsed, "b", b));
    EXPECT_TRUE(readMember(*parsed, "n", n));
    EXPECT_TRUE(readMember(*parsed, "u", u));
    EXPECT_TRUE(readMember(*parsed, "l", l));
    EXPECT_TRUE(readMember(*parsed, "z", z));
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(b);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(z, "kept");
}

TEST(JsonReading, WrongTypesAreErrors) {
    // The numbers miss in different ways: a text, a fraction, a negative for an unsigned target,
    // and one past the largest 32-bit value. One bad element is enough to fail the list.
    struct Case {
        const char *json;
        std::function<Result<void>(const Json &)> read;
    } cases[] = {
        {R"({"v":1})", [](const Json &j) { std::string s; return readMember(j, "v", s); }},
        {R"({"v":"1"})", [](const Json &j) { int n; return readMember(j, "v", n); }},
        {R"({"v":1.5})", [](const Json &j) { int n; return readMember(j, "v", n); }},
        {R"({"v":-1})", [](const Json &j) { std::uint32_t n; return readMember(j, "v", n); }},
        {R"({"v":4294967296})", [](const Json &j) { std::uint32_t n; return readMember(j, "v", n); }},
        {R"({"v":1})", [](const Json &j) { bool b; return readMember(j, "v", b); }},
        {R"({"v":["a",2]})", [](const Json &j) { std::vector<std::string> l; return readMember(j, "v", l); }},
    };
    for (const auto &c : cases) {
        auto parsed = parseJson(c.json);
        ASSERT_TRUE(parsed) << c.json;
        EXPECT_FALSE(c.read(*parsed)) << c.json;
    }
}

TEST(JsonReading, AWrongTypeNamesTheMemberAndKeepsTheTarget) {
    // The first name is good and the second is not, so a reader that appended straight to its
    // target would be caught here.
    auto parsed = parseJson(R"({"port":"993","names":["a",{}]})");
    int port = 143;
    std::vector<std::string> names{"kept"};
    auto read = readMember(*parsed, "port", port);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "member \"port\" must be a whole number, not string");
    EXPECT_EQ(port, 143);
    EXPECT_FALSE(readMember(*parsed, "names", names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

struct Pair {
    std::string name;
    int count = 0;
};

// All three reads run even when j is no object. The member reads then find nothing and succeed, so
// the failure left to report is the one from requireObject.
Result<Pair> decodePair(const Json &j) {
    Pair pair;
    return decoded(pair, {requireObject(j, "a pair"), readMember(j, "name", pair.name), readMember(j, "count", pair.count)});
}

TEST(JsonReading, RecordsDecodeWholeOrNotAtAll) {
    auto good = parseJson(R"({"pairs":[{"name":"a","count":1},{"name":"b"}],"none":null})");
    // none starts with an element, to show that a null member does not empty the list.
    std::vector<Pair> pairs, none{{"kept", 1}};
    ASSERT_TRUE(readMember(*good, "pairs", pairs, decodePair));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].name, "a");
    EXPECT_EQ(pairs[0].count, 1);
    // The second pair has no count and keeps the default of the struct.
    EXPECT_EQ(pairs[1].count, 0);
    ASSERT_TRUE(readMember(*good, "none", none, decodePair));
    EXPECT_EQ(none.size(), 1u);

    // The first failing read of a record decides, whichever member it is.
    for (const char *text : {R"({"pairs":[{"name":"a"},{"count":"2"}]})", R"({"pairs":[{"name":"a"},7]})",
                             R"({"pairs":{"name":"a"}})"}) {
        // The texts fail on a member of the second pair, on an element that is no object, and on a
        // value that is no list. In the first two a good pair comes before the failure and must
        // not reach the target.
        auto bad = parseJson(text);
        std::vector<Pair> untouched{{"kept", 1}};
        auto read = readMember(*bad, "pairs", untouched, decodePair);
        EXPECT_FALSE(read) << text;
        EXPECT_NE(read.error().message().find("member \"pairs\""), std::string::npos) << read.error().message();
        EXPECT_EQ(untouched.size(), 1u) << text;
    }
    // Both members are wrong here; name is reported because decodePair reads it before count.
    auto failed = decodePair(*parseJson(R"({"name":1,"count":"x"})"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "member \"name\" must be a text, not number");
    EXPECT_EQ(decodePair(Json::array()).error().message(), "a pair must be an object, not array");
}

TEST(JsonReading, NotJsonIsAnErrorValue) {
    EXPECT_FALSE(parseJson("{not json"));
    // An empty text is an error too, not a null value.
    EXPECT_FALSE(parseJson(""));
}

}  // namespace
}  // namespace vesk::base
