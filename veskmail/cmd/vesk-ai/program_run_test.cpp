// The vesk-ai program itself: exit status, standard error and its lines,
// with Gemini's host answered by a fake name server through MAIL_DNS.
#include <gtest/gtest.h>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/cmd/vesk-ai/testkit/fake_gemini.h"

namespace vesk::ai {
namespace {

// Runs the real program, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using testing::answerBody;
using testing::event;
using testing::expectWellFormed;
using testing::jsonAnswer;
using testing::streamAnswer;

// Starts the built program with both the name server and the service address pointing at the fake,
// so a run goes through real arguments, pipes and name lookups.
class ProgramRunTest : public testing::FakeGeminiTest {
protected:
    vesk::testing::ProcessResult helper(std::vector<std::string> argv, std::string input) {
        argv.insert(argv.begin(), vesk::testing::builtProgram("vesk-ai"));
        vesk::testing::ProcessOptions options;
        options.env["MAIL_DNS"] = fake.names().address();
        options.env["VESK_GEMINI_URL"] = fake.base();
        options.input = std::move(input);
        // Ends a run that hangs, for instance one still waiting for input.
        options.timeout = std::chrono::seconds(60);
        return vesk::testing::runProcess(argv, options);
    }
};

TEST_F(ProgramRunTest, EveryOutcomeExitsZeroWithOneLineAndNothingOnStandardError) {
    // The text of the last case alone is 1048576 bytes, the whole request limit, so with the
    // members around it the value is cut off inside the string and fails to decode.
    struct Case {
        std::vector<std::string> argv;
        std::string input;
        std::string start;
    } cases[] = {
        {{"ask"}, "", R"({"ok":false,"code":"nokey",)"},
        {{"ASK"}, "{}", R"({"ok":false,"code":"nokey",)"},
        {{"check"}, R"({"key":"   "})", R"({"ok":false,"code":"nokey",)"},
        {{"game"}, R"({"key":"k"})", R"({"ok":false,"code":"other",)"},
        {{"ASK"}, R"({"key":"k"})", R"({"ok":false,"code":"other","error":"usage: vesk-ai ask|check"})"},
        {{}, R"({"key":"k"})", R"({"ok":false,"code":"other","error":"usage: vesk-ai ask|check"})"},
        {{"check"}, "{\"key\":", R"({"ok":false,"code":"other","error":"bad request: )"},
        {{"check"}, R"({"key":"k","text":")" + std::string(1024 * 1024, 'a') + "\"}",
         R"({"ok":false,"code":"other","error":"bad request: )"},
    };
    for (const auto &c : cases) {
        const auto run = helper(c.argv, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.start;
        EXPECT_EQ(run.err, "") << c.start;
        // The first newline must also be the last character, which rules out a second line and an
        // unfinished one.
        ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
        // The start is compared because the rest of some messages comes from the JSON parser.
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
        expectWellFormed(run.out.substr(0, run.out.size() - 1));
    }
    // Even the cases with a key end before the service is contacted: an unknown mode, a game
    // without a name and undecodable input.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ProgramRunTest, CheckReachesGeminiByItsNameThroughTheNameServer) {
    fake.answer(jsonAnswer(200, answerBody({"ready"})));
    // The blanks around the key must be gone by the time it reaches the service.
    const auto run = helper({"check"}, R"({"key":" k "})");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "{\"ok\":true,\"model\":\"gemini-flash-latest\"}\n");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].key, "k");
    // At least one query shows that the host was looked up through the fake name server; the
    // number of queries is left open.
    EXPECT_GE(fake.names().udpQueries(), 1);
}

TEST_F(ProgramRunTest, AskWritesPartialLinesThenTheFinalOne) {
    // The pause of 400 ms is longer than the 250 ms between partial lines, so the second piece is
    // normally due a line of its own.
    fake.answer(streamAnswer({{event("Q: Why?\n\nBecause")}, {event(" of **this**."), std::chrono::milliseconds(400)}}));
    const auto run = helper({"ask"}, R"({"key":"k","text":"Why?"})");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out.back(), '\n');
    const auto lines = vesk::testing::taggedLines(run.out, "");
    // One partial line and the final one are certain, however the pieces are timed.
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines.front(), R"({"ok":true,"partial":true,"question":"Why?","answer":"Because"})");
    // The second piece comes 400 ms later, so it has a partial line of its
    // own unless the machine was too busy to read the first one in time.
    if (lines.size() == 3)
        EXPECT_EQ(lines[1], R"({"ok":true,"partial":true,"question":"Why?","answer":"Because of **this**."})");
    // Two pieces can give at most two partial lines, and the final line makes three.
    EXPECT_LE(lines.size(), 3u) << run.out;
    // The final answer has lost the ** marks that the partial line above keeps, and it alone names
    // the model.
    EXPECT_EQ(lines.back(), R"({"ok":true,"question":"Why?","answer":"Because of this.","model":"gemini-flash-latest"})");
}

}  // namespace
}  // namespace vesk::ai
