// The task counter: saves waited for apart from the other tasks, and every
// task joined before the counter goes away.
#include "newsleaf/app/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace newsleaf::app {
namespace {

using namespace std::chrono_literals;

TEST(TasksTest, SavesAreWaitedForApart)
{
    std::promise<void> saveGo, otherGo;
    std::shared_future<void> saveGate = saveGo.get_future().share(), otherGate = otherGo.get_future().share();
    std::atomic<int> ended{0};
    {
        Tasks tasks;
        EXPECT_TRUE(tasks.waitForSaves(0ms));
        EXPECT_TRUE(tasks.waitForAll(0ms));
        tasks.start(Tasks::Kind::Other, [&] {
            otherGate.wait();
            ended += 1;
        });
        tasks.start(Tasks::Kind::Save, [&] {
            saveGate.wait();
            ended += 1;
        });
        // Both are held until released, so these time out whatever the machine's load.
        EXPECT_FALSE(tasks.waitForSaves(50ms));
        EXPECT_FALSE(tasks.waitForAll(50ms));
        saveGo.set_value();
        EXPECT_TRUE(tasks.waitForSaves(60s));
        EXPECT_FALSE(tasks.waitForAll(50ms));
        // Finished threads are joined as new tasks start.
        for (int i = 0; i < 50; ++i)
            tasks.start(Tasks::Kind::Save, [&] { ended += 1; });
        EXPECT_TRUE(tasks.waitForSaves(60s));
        otherGo.set_value();
        tasks.start(Tasks::Kind::Other, [&] {
            std::this_thread::sleep_for(20ms);
            ended += 1;
        });
        // Going away waits for the last one.
    }
    EXPECT_EQ(ended, 53);
}

}  // namespace
}  // namespace newsleaf::app
