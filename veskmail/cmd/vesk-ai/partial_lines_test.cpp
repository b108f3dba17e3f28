/*
 * Drives PartialLines with a hand-set clock, so the timing rules are checked without waiting. Each
 * test is a list of timed pieces that play feeds to one instance in order, comparing what is
 * written after each piece.
 */
#include "veskmail/cmd/vesk-ai/partial_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::ai {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Step {
    std::chrono::milliseconds at;  // since the stream began
    const char *piece;
    // The partial line written for it, or nullptr for none.
    const char *question;
    // A null here is what marks a step without a line; question is then not looked at.
    const char *answer;
};

void play(const std::vector<Step> &steps) {
    const auto start = Clock::time_point() + 1h;
    auto now = start;
    std::vector<Reply> written;
    // Both callbacks refer to locals of play, so moving now forward below changes the time
    // PartialLines sees.
    PartialLines lines([&](const Reply &reply) { written.push_back(reply); }, [&] { return now; });
    for (const auto &step : steps) {
        now = start + step.at;
        const auto before = written.size();
        lines(step.piece);
        if (!step.answer) {
            EXPECT_EQ(written.size(), before) << "a line for \"" << step.piece << "\" at " << step.at.count();
            continue;
        }
        ASSERT_EQ(written.size(), before + 1) << "no line for \"" << step.piece << "\" at " << step.at.count();
        const auto &line = written.back();
        EXPECT_TRUE(line.ok);
        EXPECT_TRUE(line.partial);
        EXPECT_EQ(line.question, step.question);
        EXPECT_EQ(line.answer, step.answer);
        EXPECT_TRUE(line.code.empty() && line.error.empty());
    }
}

// At 900 ms the answer is still empty and equals the initial last answer, so nothing is written
// and the interval does not start.
TEST(PartialLines, NothingUntilTheQuestionLineIsComplete) {
    play({
        {0ms, "Q", nullptr, nullptr},
        {300ms, ":", nullptr, nullptr},
        {600ms, " What is 2+2?", nullptr, nullptr},
        {900ms, "\n\n", nullptr, nullptr},  // settled, but the answer is still empty
        {1200ms, "It is", "What is 2+2?", "It is"},
        {1500ms, " **4**.", "What is 2+2?", "It is **4**."},  // raw, not tidied
    });
}

// 249 ms is held back and 250 ms is let through. The next interval runs from 250, so 400 is too
// early, and the empty piece at 1000 brings out the held " Next".
TEST(PartialLines, AtMostOneLinePer250Milliseconds) {
    play({
        {0ms, "An answer without a question line", "", "An answer without a question line"},
        {100ms, ", more", nullptr, nullptr},
        {249ms, ", more still", nullptr, nullptr},
        {250ms, ".", "", "An answer without a question line, more, more still."},
        {400ms, " Next", nullptr, nullptr},
        {1000ms, "", "", "An answer without a question line, more, more still. Next"},
    });
}

TEST(PartialLines, AnUnchangedAnswerWritesNoLine) {
    play({
        {0ms, "Q: x\nSame", "x", "Same"},
        {500ms, "", nullptr, nullptr},
        // Only trailing blanks after the question line: the answer part is unchanged.
        {1000ms, "", nullptr, nullptr},
        {1500ms, "!", "x", "Same!"},
    });
}

}  // namespace
}  // namespace vesk::ai
