/*
 * Checks both directions of the record conversion. Reply tests compare the exact text of the line
 * that out writes to a recording sink, so member order, sorting and escaping all count. Decoding
 * tests parse literal JSON, look at the resulting fields, and then check that malformed input is
 * refused.
 */
#include "veskmail/cmd/vesk-ai/records.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-ai/out.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using base::Json;

// Goes through out rather than encodeReply alone, so the escaping of the written line is covered
// too. EXPECT lets the function run on after a wrong count, hence the guard before lines[0].
std::string lineOf(const Reply &reply) {
    testing::RecordingSink sink;
    out(reply, sink);
    const auto lines = sink.lines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? "" : lines[0];
}

TEST(ReplyLine, MembersInTheRecordsOrderAndOnlyWhenPresent) {
    Reply full = success();
    // The keys of event and result are given out of alphabetical order, so the expected line shows
    // that they get sorted while the reply's own members keep the record's order.
    full.event = Json{{"title", "Dentist"}, {"allDay", false}};
    full.result = Json{{"z", 1}, {"a", 2}};
    full.partial = true;
    full.question = "q";
    full.answer = "a";
    full.model = "m";
    full.candidates = {"one", "two"};
    struct Case {
        Reply reply;
        const char *line;
    } cases[] = {
        {Reply{}, R"({"ok":false})"},
        {success(), R"({"ok":true})"},
        {failure("quota", "Too many."), R"({"ok":false,"code":"quota","error":"Too many."})"},
        {full,
         R"({"event":{"allDay":false,"title":"Dentist"},"result":{"a":2,"z":1},"ok":true,"partial":true,)"
         R"("question":"q","answer":"a","model":"m","candidates":["one","two"]})"},
    };
    for (const auto &c : cases) {
        const auto line = lineOf(c.reply);
        EXPECT_EQ(line, c.line);
    }
}

TEST(ReplyLine, BadUtf8BecomesReplacementCharactersAndMarkupIsEscaped) {
    Reply reply = failure("other", "Gemini error 400: caf\xC3 <b>&");
    reply.answer = "\xFF ok é";
    EXPECT_EQ(lineOf(reply),
              "{\"ok\":false,\"answer\":\"\xEF\xBF\xBD ok é\",\"code\":\"other\","
              "\"error\":\"Gemini error 400: caf\xEF\xBF\xBD \\u003cb\\u003e\\u0026\"}");
}

TEST(DecodeRequest, ReadsEveryMemberAndNamesTheWrongOne) {
    const auto full = decodeRequest(Json::parse(R"({"key":"k","model":"m","base":"b","reasoning":"low","web":true,
        "image":"/p.png","text":"t","today":"2026-12-17","game":"math","ink":[[[1,2],[3,4],[5,6]],[[7],[8]]],
        "w":1404,"h":1872,"lang":"de","unknown":1})"));
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->key, "k");
    EXPECT_EQ(full->model, "m");
    EXPECT_EQ(full->base, "b");
    EXPECT_EQ(full->reasoning, "low");
    EXPECT_FALSE(full->web) << "web is never read from the request";
    EXPECT_EQ(full->image, "/p.png");
    EXPECT_EQ(full->text, "t");
    EXPECT_EQ(full->today, "2026-12-17");
    EXPECT_EQ(full->game, "math");
    ASSERT_EQ(full->ink.size(), 2u);
    EXPECT_EQ(full->ink[0][2], (std::vector<double>{5, 6}));
    EXPECT_EQ(full->ink[1][1], (std::vector<double>{8}));
    // The second stroke has just two lists, so its third one stays empty and is not an error.
    EXPECT_TRUE(full->ink[1][2].empty());
    EXPECT_EQ(full->w, 1404);
    EXPECT_EQ(full->h, 1872);
    EXPECT_EQ(full->lang, "de");

    // The two ink cases fail at different depths: in the first a string stands where a list of
    // numbers belongs, in the second where a number belongs. Both messages must still name the
    // member.
    struct Bad {
        const char *json;
        const char *says;
    } bad[] = {
        {R"({"key":5})", "\"key\""},
        {R"({"w":"wide"})", "\"w\""},
        {R"({"ink":[["x"]]})", "\"ink\""},
        {R"({"ink":[[["x"]]]})", "\"ink\""},
        {R"([1,2])", "request"},
        {R"("text")", "request"},
    };
    for (const auto &c : bad) {
        const auto decoded = decodeRequest(Json::parse(c.json));
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_NE(decoded.error().message().find(c.says), std::string::npos) << decoded.error().message();
    }
}

TEST(DecodeTurns, AListOfQuestionsAndAnswers) {
    const auto turns = decodeTurns(Json::parse(R"([{"q":"a","a":"b","extra":1},null,{"q":"c"}])"));
    ASSERT_TRUE(turns) << turns.error().message();
    ASSERT_EQ(turns->size(), 3u);
    EXPECT_EQ((*turns)[0].q, "a");
    EXPECT_EQ((*turns)[0].a, "b");
    EXPECT_TRUE((*turns)[1].q.empty() && (*turns)[1].a.empty());
    EXPECT_EQ((*turns)[2].q, "c");
    // A null inside the list is an empty turn, but null in place of the list is an error.
    for (const char *bad : {R"([{"q":1}])", R"({"q":"a"})", R"(["text"])", "null"})
        EXPECT_FALSE(decodeTurns(Json::parse(bad))) << bad;
}

}  // namespace
}  // namespace vesk::ai
