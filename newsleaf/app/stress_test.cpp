// Many refreshes, opened stories, saves, page turns and orientation reports
// at once against a slow loopback site, then the way out: run under
// ThreadSanitizer, it shows the locks keep the state, the drawing and the
// PDF writer apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "newsleaf/app/app_fixture.h"

namespace newsleaf::app {
namespace {

using namespace testing;

class StressTest : public AppFixture {};

TEST_F(StressTest, EventsAgainstASlowSite)
{
    site.setItems("A", 6);
    site.setItems("B", 6);
    site.setStoryDelay(30ms);
    site.setFeedDelay(20ms);
    site.withPictures();
    std::filesystem::create_directories(dir.file("xochitl"));
    Config c = config({"A", "B"});
    c.LibraryDir = dir.file("xochitl");
    start(std::move(c));

    std::mt19937 random(7);
    // Reports come from the reader task in the program, not the main one.
    std::atomic<bool> done{false};
    std::thread reports([&] {
        for (int i = 0; !done; ++i) {
            app->DeviceRotation(i % 4, false);
            std::this_thread::sleep_for(15ms);
        }
    });
    for (int i = 0; i < 150; ++i) {
        const Snapshot s = app->snapshot();
        switch (random() % 6) {
        case 0: app->Refresh(context); break;
        case 1:
            if (s.screen == Snapshot::Screen::List && !s.lay.Rows.empty())
                tap(s.lay.Rows[random() % s.lay.Rows.size()]);
            break;
        case 2:
            if (s.screen == Snapshot::Screen::Article)
                tap(s.actionRect);
            break;
        case 3: app->Swipe(random() % 2 ? -300 : 300); break;
        case 4: app->Tap(context, 5, 20); break;
        default:
            if (s.screen == Snapshot::Screen::List && s.lay.Saved.X1 > 0)
                tap(s.lay.Saved);
            else
                tap(s.backRect);
        }
    }
    done = true;
    reports.join();
    ASSERT_TRUE(app->WaitForSaves(120s));
    context.cancel();
    ASSERT_TRUE(app->WaitForTasks(120s));
    const Snapshot s = app->snapshot();
    EXPECT_FALSE(s.loading);
    for (const auto &entry : s.saved)
        EXPECT_TRUE(vesk::testing::fileExists(dir.file("xochitl/" + entry.ID + ".metadata"))) << entry.ID;
}

}  // namespace
}  // namespace newsleaf::app
