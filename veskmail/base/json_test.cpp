#include "veskmail/base/json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vesk::base {
namespace {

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
    Json keyed = Json::object();
    keyed["a<b"] = "x";
    EXPECT_EQ(*encodeLine(keyed), R"({"a\u003cb":"x"})");
}

TEST(JsonWriting, ValuesJsonCannotHoldFailWithTheEncodersMessage) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["items"] = Json::array({1.5, std::nan("")});
    auto line = encodeLine(reply);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message(), "json: unsupported value: NaN");
}

TEST(JsonWriting, TheFileFormIsIndentedByTwoWithoutFinalLineFeed) {
    Json index = Json::object();
    index["box"] = "";
    index["items"] = Json::array();
    EXPECT_EQ(*encodeIndented(index), "{\n  \"box\": \"\",\n  \"items\": []\n}");
}

TEST(JsonReading, MembersAreTypedAndMissingOrNullOnesLeaveTheDefault) {
    auto parsed = parseJson(R"({"s":"x","b":true,"n":7,"u":4294967295,"l":["a","b"],"z":null})");
    ASSERT_TRUE(parsed);
    std::string s, z = "kept";
    bool b = false;
    int n = 0;
    std::uint32_t u = 0;
    std::vector<std::string> l;
    readMember(*parsed, "s", s);
    readMember(*parsed, "b", b);
    readMember(*parsed, "n", n);
    readMember(*parsed, "u", u);
    readMember(*parsed, "l", l);
    readMember(*parsed, "z", z);
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(b);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(z, "kept");
}

TEST(JsonReading, WrongTypesAreErrors) {
    struct Case {
        const char *json;
        std::function<void(const Json &)> read;
    } cases[] = {
        {R"({"v":1})", [](const Json &j) { std::string s; readMember(j, "v", s); }},
        {R"({"v":"1"})", [](const Json &j) { int n; readMember(j, "v", n); }},
        {R"({"v":1.5})", [](const Json &j) { int n; readMember(j, "v", n); }},
        {R"({"v":-1})", [](const Json &j) { std::uint32_t n; readMember(j, "v", n); }},
        {R"({"v":4294967296})", [](const Json &j) { std::uint32_t n; readMember(j, "v", n); }},
        {R"({"v":1})", [](const Json &j) { bool b; readMember(j, "v", b); }},
        {R"({"v":["a",2]})", [](const Json &j) { std::vector<std::string> l; readMember(j, "v", l); }},
    };
    for (const auto &c : cases) {
        auto parsed = parseJson(c.json);
        ASSERT_TRUE(parsed) << c.json;
        EXPECT_THROW(c.read(*parsed), Json::type_error) << c.json;
    }
}

TEST(JsonReading, NotJsonIsAnErrorValue) {
    EXPECT_FALSE(parseJson("{not json"));
    EXPECT_FALSE(parseJson(""));
}

}  // namespace
}  // namespace vesk::base
