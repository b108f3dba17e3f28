// A process killed at random moments while it replaces brief.json, again
// and again: every time the file left behind is the old brief or the new
// one, whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "newsleaf/app/state_files.h"
#include "testing/test_support.h"

namespace newsleaf::app {
namespace {

// Equal arguments give equal briefs, so the encoded bytes can be compared. 150 stories of 20
// paragraphs hold 900,000 filler letters, enough for a kill to land in the middle of a write.
Brief briefOf(const std::string &word, int stories)
{
    Brief brief;
    brief.Updated = Time(std::chrono::hours(490000 + stories));
    for (int i = 0; i < stories; ++i) {
        Story story;
        story.Title = word + " " + std::to_string(i);
        story.Refs = {{"A", "https://a.test/" + word + std::to_string(i)}};
        for (int p = 0; p < 20; ++p)
            story.Body.push_back({false, "", std::string(300, char('a' + (i + p) % 26)) + " <&> " + word});
        brief.Stories.push_back(std::move(story));
    }
    return brief;
}

TEST(BriefKillTest, AKillWhileSavingLeavesTheOldOrTheNewBriefWhole)
{
    vesk::testing::TempDir dir;
    const std::string folder = dir.file("data");
    const std::string older = *encodeBrief(briefOf("old", 150), nullptr);
    const std::string newer = *encodeBrief(briefOf("new", 160), nullptr);
    // A whole file must exist before the first fork, as a child may die before it has written
    // anything.
    ASSERT_TRUE(replaceFile(folder, "brief.json", older));

    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it cannot run on into the test's own checks.
        if (child == 0) {
            for (bool flip = false;; flip = !flip)
                (void)replaceFile(folder, "brief.json", flip ? older : newer);
        }
        // Waits 0 to 39,999 microseconds, so kills fall at different points of the write.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Once the child is reaped, nothing can still be writing when the file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto left = readWholeFile(folder + "/brief.json");
        ASSERT_TRUE(left) << "round " << round;
        ASSERT_TRUE(*left == older || *left == newer) << "round " << round << ": " << left->size() << " bytes";
        ASSERT_TRUE(decodeBrief(*left)) << "round " << round;
    }
}

}  // namespace
}  // namespace newsleaf::app
