/*
 * Checks the builders of the request body and the reader of its parts, with no server involved.
 * Tables pair a small input with the exact text expected back, so a change in member order or
 * padding fails as well as a wrong value.
 */
#include "veskmail/cmd/vesk-ai/body.h"

#include <gtest/gtest.h>

namespace vesk::ai {
namespace {

using base::Json;

// The properties stand out of alphabetical order on purpose of the check: the expected example
// lists them sorted, from allDay to title.
constexpr const char *kEventSchema = R"({"type":"OBJECT","properties":{
  "title":{"type":"STRING"},"date":{"type":"STRING"},"start":{"type":"STRING"},"end":{"type":"STRING"},
  "allDay":{"type":"BOOLEAN"},"location":{"type":"STRING"},"repeat":{"type":"STRING"},
  "task":{"type":"BOOLEAN"},"readable":{"type":"BOOLEAN"}},
  "required":["title","date","start","end","allDay","location","repeat","task","readable"]})";

TEST(SchemaExample, BuildsAnExampleOfEveryType) {
    struct Case {
        const char *schema;
        const char *example;
    } cases[] = {
        {kEventSchema,
         R"({"allDay":true,"date":"...","end":"...","location":"...","readable":true,"repeat":"...","start":"...","task":true,"title":"..."})"},
        {R"({"type":"array","items":{"type":"integer"}})", "[0,0]"},
        {R"({"type":"ARRAY","items":{"type":"OBJECT","properties":{"b":{"type":"NUMBER"},"a":{"type":"STRING"}}}})",
         R"([{"a":"...","b":0},{"a":"...","b":0}])"},
        {R"({"type":"OBJECT"})", "{}"},
        {R"({"type":"ARRAY"})", R"(["...","..."])"},
        {R"({"type":"STRING"})", R"("...")"},
        {R"({"type":"DATE"})", R"("...")"},
        {R"({})", R"("...")"},
        {R"({"type":5})", R"("...")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(schemaExample(Json::parse(c.schema)).dump(), c.example) << c.schema;
}

TEST(JsonInstruction, AsksForAnObjectLikeTheExample) {
    EXPECT_EQ(jsonInstruction(R"({"type":"OBJECT","properties":{"word":{"type":"STRING"},"ok":{"type":"BOOLEAN"}}})"),
              "\n\nReply with only a JSON object like this one, with your own values (no code fences, no words "
              "before or after it):\n{\"ok\":true,\"word\":\"...\"}");
    // A schema that can't be parsed still gives an instruction, with the bare "..." as its
    // example. Cutting after the last newline leaves just that example.
    EXPECT_EQ(jsonInstruction("not json").substr(jsonInstruction("not json").rfind('\n') + 1), "\"...\"");
}

TEST(PartsText, JoinsTheTextPartsOnly) {
    const Json parts = Json::parse(
        R"([{"text":"a"},{"inlineData":{"mimeType":"image/png","data":"AA=="}},{"text":5},"bare",{"text":" b"}])");
    // The blank in "a b" belongs to the last part. The picture, the number 5 and the bare string
    // add nothing.
    EXPECT_EQ(partsText(parts), "a b");
    EXPECT_EQ(partsText(Json::parse(R"({"text":"not a list"})")), "");
    EXPECT_EQ(partsText(Json()), "");
}

// Lengths 0, 1, 2 and 3 cover each padding. The ten raw bytes make 16 characters, and their "//"
// shows the standard alphabet, not the URL one.
TEST(InlinePart, CarriesTheBytesInStandardBase64) {
    struct Case {
        std::string bytes;
        const char *base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10), "iVBORw0KGgr//g=="},
    };
    for (const auto &c : cases) {
        const auto part = inlinePart("image/png", c.bytes);
        EXPECT_EQ(part["inlineData"]["mimeType"], "image/png");
        EXPECT_EQ(part["inlineData"]["data"], c.base64) << c.bytes;
    }
}

}  // namespace
}  // namespace vesk::ai
