// The dispatch of one run: request reading, modes and the lines written.
#include "veskmail/cmd/vesk-ai/program.h"

#include <gtest/gtest.h>

#include <cstring>

#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

using testing::answerBody;
using testing::event;
using testing::expectWellFormed;
using testing::jsonAnswer;
using testing::RecordingSink;
using testing::streamAnswer;

// Input handed out in small reads, counting how much was taken.
struct Input {
    std::string text;
    std::size_t taken = 0;
    // The returned function points back at this object, so the Input must stay in place while the
    // reader is in use.
    ReadSome reader() {
        return [this](char *data, std::size_t size) -> ssize_t {
            // At most 1000 bytes a call, so longer requests arrive in several reads. Once the text
            // is used up this is 0, which the reader takes as the end of input.
            const std::size_t n = std::min({size, text.size() - taken, std::size_t(1000)});
            std::memcpy(data, text.data() + taken, n);
            taken += n;
            return static_cast<ssize_t>(n);
        };
    }
};

std::vector<std::string> runWith(std::vector<const char *> argv, std::string input) {
    // The mode is taken from the second argument, so the program name has to fill the first place.
    argv.insert(argv.begin(), "vesk-ai");
    Input in{std::move(input)};
    RecordingSink sink;
    run(static_cast<int>(argv.size()), argv.data(), in.reader(), sink);
    return sink.lines();
}

TEST(Dispatch, EveryOutcomeIsOneWellFormedLine) {
    const std::string nokey =
        R"({"ok":false,"code":"nokey","error":"Add a key for the AI service first (the helper's settings, ⋯)."})";
    const std::string usage = R"({"ok":false,"code":"other","error":"usage: vesk-ai ask|check"})";
    // The cases also fix the order of the checks: undecodable input is reported first, then ink
    // runs, then a missing key is reported, and after that an unknown mode. "ASK" without a key
    // therefore gives nokey, and with one the usage line.
    struct Case {
        const char *name;
        std::vector<const char *> argv;
        std::string input;
        std::string line;  // exact, or the start of the line when prefix
        bool prefix = false;
    } cases[] = {
        {"empty input asks without a key", {"ask"}, "", nokey},
        {"white space only", {"check"}, " \n\t ", nokey},
        {"a blank key", {"ask"}, R"({"key":"  \t "})", nokey},
        {"no mode, no key", {}, "{}", nokey},
        {"capital mode, no key", {"ASK"}, "{}", nokey},
        {"capital mode with a key", {"ASK"}, R"({"key":"k"})", usage},
        {"no mode with a key", {}, R"({"key":"k"})", usage},
        {"unknown mode", {"chat", "extra"}, R"({"key":"k"})", usage},
        {"a game needs a name", {"game"}, R"({"key":"k","game":"chess"})", R"({"ok":false,"code":"other","error":"unknown game"})"},
        {"a game needs a key", {"game"}, R"({"game":"math"})", nokey},
        {"an event needs a picture", {"event"}, R"({"key":"k"})",
         R"({"ok":false,"code":"unreadable","error":"Write the event first."})"},
        {"ink needs no key", {"ink"}, "", R"({"ok":false,"code":"unreadable","error":"Nothing written."})"},
        {"only the first value is read", {"ASK"}, R"({"key":"k"} this is not read)", usage},
        {"bad JSON", {"ask"}, R"({"key":)", R"({"ok":false,"code":"other","error":"bad request: )", true},
        {"a member of the wrong type", {"ask"}, R"({"key":7})",
         R"({"ok":false,"code":"other","error":"bad request: member \"key\")", true},
        {"not an object", {"ask"}, "[1]", R"({"ok":false,"code":"other","error":"bad request: )", true},
        {"bad JSON before the key is looked at", {"ink"}, "{", R"({"ok":false,"code":"other","error":"bad request: )",
         true},
    };
    for (const auto &c : cases) {
        const auto lines = runWith(c.argv, c.input);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // The parser's own wording follows the prefix in these cases and is left unchecked.
        if (c.prefix)
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << c.name << ": " << lines[0];
        else
            EXPECT_EQ(lines[0], c.line) << c.name;
        expectWellFormed(lines[0]);
    }
}

TEST(Dispatch, ARequestOverOneMebibyteFailsToDecode) {
    const std::string head = R"({"key":"k","text":")";
    const std::string tail = "\"}";
    // Head and tail take 19 and 2 bytes, so 1048555 letters bring the request to exactly 1048576.
    const std::string filler(kRequestLimit - head.size() - tail.size(), 'a');

    // The closing brace is the last byte allowed, so a request of exactly the limit must still
    // decode.
    Input fits{head + filler + tail};
    const auto request = readRequest(fits.reader());
    ASSERT_TRUE(request) << request.error().message();
    EXPECT_EQ(request->text.size(), filler.size());

    // One letter more pushes the closing brace past the limit. The 5000 spaces leave plenty to
    // read beyond it, so the count below would show a reader that went on.
    Input over{head + filler + "a" + tail + std::string(5000, ' ')};
    const auto tooLong = readRequest(over.reader());
    ASSERT_FALSE(tooLong);
    EXPECT_NE(tooLong.error().message().find("unexpected end of input"), std::string::npos) << tooLong.error().message();
    EXPECT_EQ(over.taken, kRequestLimit) << "read past the limit";

    // The same request through run must still give one reply line, not silence.
    const auto lines = runWith({"ask"}, head + filler + "a" + tail);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(R"({"ok":false,"code":"other","error":"bad request: )", 0), 0u) << lines[0];
}

TEST(Dispatch, ReadingStopsAtTheEndOfTheValue) {
    // Standard input may stay open after the request: a read past the value
    // would wait for ever, so one byte at a time, nothing may be asked for
    // once the object is closed.
    const std::string text = R"(  {"key":"k","ink":[[[1],[2],[3]]]})";
    std::size_t taken = 0;
    bool askedPastTheValue = false;
    const auto request = readRequest([&](char *data, std::size_t) -> ssize_t {
        // Reached only if the parser asks again after the closing brace; noting it and returning 0
        // lets the test fail where a real pipe would hang.
        if (taken == text.size()) {
            askedPastTheValue = true;
            return 0;
        }
        *data = text[taken++];
        // Single bytes matter here: a larger read could take in the end of the text early and hide
        // a further request.
        return 1;
    });
    ASSERT_TRUE(request) << request.error().message();
    EXPECT_EQ(request->key, "k");
    EXPECT_FALSE(askedPastTheValue);
}

class DispatchWithService : public testing::FakeGeminiTest {};

TEST_F(DispatchWithService, CheckAndAskWriteWellFormedLines) {
    fake.answer(jsonAnswer(200, answerBody({"ready"})));
    // The model named in the request must come back in the reply, in place of the default one seen
    // in the ask case below.
    const auto checked = runWith({"check"}, R"({"key":"  spaced-key  ","model":"gemini-own"})");
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], R"({"ok":true,"model":"gemini-own"})");
    EXPECT_EQ(fake.requests().back().key, "spaced-key");

    fake.answer(streamAnswer({{event("Q: Hi?\n\nHel")}, {event("lo <there> & you")}}));
    const auto asked = runWith({"ask"}, R"({"key":"k","text":"Hi?"})");
    // The count is a minimum because the second piece gets a partial line only if it comes 250 ms
    // or more after the first.
    ASSERT_GE(asked.size(), 2u);
    for (const auto &line : asked)
        expectWellFormed(line);
    EXPECT_EQ(asked.back(),
              R"({"ok":true,"question":"Hi?","answer":"Hello \u003cthere\u003e \u0026 you","model":"gemini-flash-latest"})");
    // The first piece ends in mid-word, and its partial line must show "Hel" as it stands without
    // waiting for the rest.
    EXPECT_EQ(asked.front(), R"({"ok":true,"partial":true,"question":"Hi?","answer":"Hel"})");
}

}  // namespace
}  // namespace vesk::ai
