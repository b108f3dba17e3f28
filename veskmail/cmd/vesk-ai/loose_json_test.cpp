/*
 * Feeds looseJSON texts with an object whole, wrapped, broken or absent, and compares the object
 * it picks in compact form. Each case is independent, and an empty expected object stands for
 * failure.
 */
#include "veskmail/cmd/vesk-ai/loose_json.h"

#include <gtest/gtest.h>

namespace vesk::ai {
namespace {

TEST(LooseJson, FindsTheFirstObjectThatReads) {
    // In {"a":{"b":1} the try at offset 0 fails for want of a closing brace, so the search moves
    // to the brace at offset 5 and returns {"b":1}. A brace inside a list is found the same way.
    struct Case {
        const char *name;
        std::string text;
        std::string object;  // compact; empty: fails
    } cases[] = {
        {"plain", R"({"a":1})", R"({"a":1})"},
        {"white space around", " \n {\"a\":1}\t\n", R"({"a":1})"},
        {"fenced", "```json\n{\"title\":\"Dentist\",\"readable\":true}\n```", R"({"title":"Dentist","readable":true})"},
        {"words around", "Here you go: {\"a\":[1,{\"b\":2}]} Hope it helps {\"c\":3}", R"({"a":[1,{"b":2}]})"},
        {"two objects, the first wins", R"({"first":1}{"second":2})", R"({"first":1})"},
        {"a broken start, then a good one", R"({"a": oops} and {"b":2})", R"({"b":2})"},
        {"inner object of a broken one", R"({"a":{"b":1})", R"({"b":1})"},
        {"braces inside strings", R"(say {"t":"a } b {"} now)", R"({"t":"a } b {"})"},
        {"a list is no object", R"([{"a":1}])", R"({"a":1})"},
        {"a bare list", "[1,2]", ""},
        {"no braces", "the answer is 42", ""},
        {"an unclosed object", R"({"a":1)", ""},
        {"empty", "", ""},
        {"bad UTF-8 inside", "{\"a\":\"\xff\"} {\"b\":1}", R"({"b":1})"},
    };
    for (const auto &c : cases) {
        const auto read = looseJSON(c.text);
        if (c.object.empty()) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().message(), "no JSON object") << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(read->dump(), c.object) << c.name;
        }
    }
}

}  // namespace
}  // namespace vesk::ai
