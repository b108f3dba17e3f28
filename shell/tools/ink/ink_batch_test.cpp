/*
 * Checks that readGroups gives the same lists as reading the groups one by one, however many
 * readers share the work. The fixture builds a small model and eleven groups, and single()
 * supplies the expected answer through readStrokes. Replaced thread starters count the workers or
 * refuse some of them, which brings out the path where the calling thread takes over.
 */
#include "shell/tools/ink/ink_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <system_error>

#include "shell/tools/ink/ink_network.h"
#include "shell/tools/ink/testing/model_writer.h"

namespace ink {
namespace {

TEST(InkBatch, ReaderCountIsTheSmallestOfGroupsFourAndHardwareThreads)
{
    // Each of the three limits decides at least one row: 3 groups on 8 threads give 3, 9 groups on
    // 8 threads give 4, and 9 groups on 2 threads give 2.
    struct Case {
        std::size_t groups;
        unsigned hardware;
        int readers;
    } cases[] = {{0, 8, 0}, {1, 8, 1}, {2, 8, 2}, {3, 8, 3}, {9, 8, 4}, {9, 2, 2}, {9, 1, 1}, {9, 0, 0}, {100, 64, 4}};
    for (const Case &c : cases)
        EXPECT_EQ(readerCount(c.groups, c.hardware), c.readers) << c.groups << " groups, " << c.hardware << " threads";
}

class InkBatchTest : public testing::Test {
protected:
    InkBatchTest() : model(parseInkModel(fixtures::modelFile(fixtures::shapeWithChannels(4, 6, 8, 5, 12, "abcde"), 9)))
    {
        // The fixed seed gives the same strokes on each run.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> coordinate(-50, 50);
        for (int g = 0; g < 11; ++g) {
            Strokes strokes;
            // Groups 2, 6 and 10 hold one lone number and an empty stroke. The others hold one to
            // three strokes of two points each.
            if (g % 4 == 2)
                strokes = {{3}, {}};  // nothing usable
            else
                for (int s = 0; s <= g % 3; ++s)
                    strokes.push_back({coordinate(random), coordinate(random), coordinate(random), coordinate(random)});
            groups.push_back(strokes);
        }
    }

    // What reading each group alone answers.
    std::vector<float> single(std::size_t group) const
    {
        Reading reading;
        if (!readStrokes(model, groups[group], reading))
            return std::vector<float>(std::size_t(model.classCount), 0.0f);
        return reading.probabilities;
    }

    InkModel model;
    std::vector<Strokes> groups;
};

TEST_F(InkBatchTest, EveryGroupAnswersWhatReadingItAloneAnswers)
{
    ASSERT_TRUE(model.networkSound());
    // With eleven groups, 0 and 1 both mean the caller alone, and 16 is cut to four readers.
    for (unsigned hardware : {0u, 1u, 2u, 3u, 4u, 16u}) {
        SCOPED_TRACE(hardware);
        const auto results = readGroups(model, groups, hardware);
        ASSERT_EQ(results.size(), groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g)
            EXPECT_EQ(results[g], single(g)) << "group " << g;
    }
    // Group 2 has no usable stroke, so its answer is five zeros, one for each class in "abcde".
    // This is checked against a literal, not through single().
    EXPECT_EQ(readGroups(model, groups, 4)[2], std::vector<float>(5, 0.0f));
    EXPECT_TRUE(readGroups(model, {}, 4).empty());
}

TEST_F(InkBatchTest, StartsOneThreadFewerThanReaders)
{
    struct Case {
        std::size_t groups;
        unsigned hardware;
        int started;
    } cases[] = {{2, 8, 1}, {1, 8, 0}, {11, 8, 3}, {11, 3, 2}, {11, 1, 0}, {0, 8, 0}};
    // The caller is itself a reader: 11 groups on 8 threads make four readers and so three starts.
    // No groups still means one reader, the caller, and no start.
    for (const Case &c : cases) {
        std::atomic<int> started = 0;
        std::set<std::thread::id> ids;
        const std::vector<Strokes> some(groups.begin(), groups.begin() + std::ptrdiff_t(c.groups));
        readGroups(model, some, c.hardware, [&](std::function<void()> work) {
            ++started;
            return std::thread(std::move(work));
        });
        EXPECT_EQ(started, c.started) << c.groups << " groups, " << c.hardware << " threads";
    }
}

// Workers that cannot be started leave their groups to the calling thread.
TEST_F(InkBatchTest, GroupsOfWorkersThatCannotStartAreReadByTheCaller)
{
    // With four readers there are three starts. When the first two fail, the caller reads groups
    // 0, 4, 8, then 1, 5, 9 and 2, 6, 10, and the one worker reads 3 and 7.
    for (int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        int attempts = 0;
        const auto results = readGroups(model, groups, 4, [&](std::function<void()> work) {
            if (++attempts <= failing)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        });
        // A failed start must not end the loop; the remaining workers are still tried.
        EXPECT_EQ(attempts, 3);
        for (std::size_t g = 0; g < groups.size(); ++g)
            EXPECT_EQ(results[g], single(g)) << "group " << g;
    }
}

}  // namespace
}  // namespace ink
