// Plain guesses and the handwriting answers, read without any service.
#include "veskmail/cmd/vesk-ai/games.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-ai/ink.h"

namespace vesk::ai {
namespace {

// The cases pin down where a text is split and what is dropped. In "a big red bus, bus" the comma
// makes two pieces; the first has four words and is skipped, the second stays. In "top 10 hits"
// the digits survive because marks are removed from the front alone.
TEST(PlainGuesses, ReadsShortListLines) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> guesses;
    } cases[] = {
        {"a numbered list, the fourth ignored", "1. Cat\n2) Dog\n3. House\n4. Tree", {"cat", "dog", "house"}},
        {"bullets and marks", "• Sun\n- **Moon**\n# star!", {"sun", "moon", "star"}},
        {"long and colon lines skipped", "Here are my guesses:\nit looks like a\n1. fish\nmaybe a boat",
         {"fish", "maybe a boat"}},
        {"four words are too many", "a big red bus, bus", {"bus"}},
        {"commas and semicolons", "apple, pear; \"plum\"?", {"apple", "pear", "plum"}},
        {"JSON-ish pieces skipped", "{\"guesses\": [\"x\"", {}},
        {"upper case beyond ASCII", "ÉCLAIR\n  Ölfass.", {"éclair", "ölfass"}},
        {"only marks", "1.\n2.\n•", {}},
        {"digits inside stay", "top 10 hits", {"top 10 hits"}},
        {"CRLF lines", "cat\r\ndog\r\n", {"cat", "dog"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plainGuesses(c.text), c.guesses) << c.name;
}

// Candidates are trimmed first and compared after, so "hello", " hello ", "", "world" and "hello"
// leave hello and world. A lone status fails on the shape of the reply; with a second element it
// is quoted in the error, and a status that is no string leaves that place blank.
TEST(ParseInk, TrimsAndDeduplicatesCandidates) {
    struct Case {
        const char *name;
        std::string body;
        std::vector<std::string> candidates;
        std::string error;  // empty: read
    } cases[] = {
        {"dedupe in order", R"(["SUCCESS",[["id",["hello"," hello ","","world","hello"],[],{}]]])", {"hello", "world"}, ""},
        {"non-strings count as empty", R"(["SUCCESS",[["id",["a",7,null,"b"]]]])", {"a", "b"}, ""},
        {"candidates not a list", R"(["SUCCESS",[["id","a"]]])", {}, ""},
        {"another status", R"(["FAILED_TO_PARSE_REQUEST_BODY"])", {}, "The handwriting service sent something unexpected."},
        {"another status with a second element", R"(["FAILED",[]])", {}, "The handwriting service said: FAILED"},
        {"a status that is no string", R"([7,[]])", {}, "The handwriting service said: "},
        {"not JSON", "<html>", {}, "The handwriting service sent something unexpected."},
        {"an object", R"({"a":1})", {}, "The handwriting service sent something unexpected."},
        {"no entries", R"(["SUCCESS",[]])", {}, "The handwriting service sent something unexpected."},
        {"entries not lists", R"(["SUCCESS",[["id",["a"]],"x"]])", {}, "The handwriting service sent something unexpected."},
        {"first entry too short", R"(["SUCCESS",[["id"]]])", {}, "The handwriting service sent something unexpected."},
        {"second element not a list", R"(["SUCCESS","x"])", {}, "The handwriting service sent something unexpected."},
    };
    for (const auto &c : cases) {
        const auto read = parseInk(c.body);
        // A case with no error must succeed even if its list is empty: an entry without a
        // candidate list is an answer with no candidates, not a failure.
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().message();
            EXPECT_EQ(*read, c.candidates) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().message(), c.error) << c.name;
        }
    }
}

// The three number lists of a stroke must go out as three inner arrays in the same order, with w
// and h as the writing area.
TEST(InkRequest, PassesStrokesOnWithTheWritingArea) {
    Request request;
    request.ink = {Stroke{{{10, 11.5}, {20, 21}, {0, 16}}}};
    request.w = 1404;
    request.h = 300;
    // Comparing the whole text also fixes how numbers are written: 10 goes out without a decimal
    // part, 11.5 keeps its own.
    EXPECT_EQ(inkRequest(request).dump(),
              R"({"options":"enable_pre_space","requests":[{"writing_guide":{"writing_area_width":1404,)"
              R"("writing_area_height":300},"ink":[[[10,11.5],[20,21],[0,16]]],"language":"en"}]})");
    // The first request set no language and got "en"; one that is set is passed on as it is.
    request.lang = "de";
    EXPECT_EQ(inkRequest(request)["requests"][0]["language"], "de");
}

}  // namespace
}  // namespace vesk::ai
