// Gestures, paging, the buttons of the front page, deep refreshes, the
// orientation reports and the rotation lock, on an application whose brief
// came from the loopback site.
#include <gtest/gtest.h>

#include <filesystem>

#include "newsleaf/app/app_fixture.h"
#include "testing/captured_stderr.h"

namespace newsleaf::app {
namespace {

using namespace testing;

// The default configuration uses source A alone; withBrief waits for all tasks, so later steps are
// not disturbed by a refresh redrawing the screen.
class InputTest : public AppFixture {
protected:
    // A brief of several front-page screens, all texts fetched.
    void withBrief(Config c)
    {
        site.setItems("A", 12);
        start(std::move(c));
        settle();
    }
    void withBrief() { withBrief(config({"A"})); }
    Snapshot now() { return app->snapshot(); }
};

TEST_F(InputTest, SwipeOrTapAtTheReleasePoint)
{
    withBrief();
    // The cases pin both limits: a swipe goes more than 160 across and more than twice as far
    // across as down. 161 beats 2 * 80 = 160, while 200 only equals 2 * 100 and is a tap.
    const struct {
        const char *name;
        int dx, dy;  // release minus press, on the screen
        bool swipe;
    } cases[] = {
        {"161 across, 80 down", -161, 80, true},
        {"160 across", -160, 0, false},
        {"200 across, 100 down", -200, 100, false},
        {"201 across, 100 down", -201, 100, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ui::Rect row = now().lay.Rows.at(0);
        const auto [x, y] = centre(row);
        // The press is worked back from the release, so the release lands on the first row in all
        // cases and a tap there opens its story.
        app->Release(context, x - c.dx, y - c.dy, x, y);
        const Snapshot s = now();
        if (c.swipe) {
            EXPECT_EQ(s.screen, Snapshot::Screen::List);
            EXPECT_EQ(s.listPage, 1);
            // Undoes the page turn, as the next case starts from the first screen.
            app->Swipe(+300);
        } else {
            EXPECT_EQ(s.screen, Snapshot::Screen::Article);
            // Index turns the row into a story, and the open article is identified by that story's
            // link.
            EXPECT_EQ(s.cur, s.stories[std::size_t(s.lay.Index.at(0))].link());
            tap(ui::layout().BackRect);
        }
        ASSERT_EQ(now().listPage, 0);
        ASSERT_EQ(now().screen, Snapshot::Screen::List);
    }
}

TEST_F(InputTest, PagingStopsAtBothEndsAndEverySixthChangeDeepRefreshes)
{
    withBrief();
    const int pages = now().lay.Pages;
    ASSERT_GE(pages, 3);
    // A present count that does not move shows that nothing was drawn, which the page number alone
    // would not.
    const int presents = display.presents();
    app->Swipe(+200);  // a swipe to the right on the first screen
    EXPECT_EQ(display.presents(), presents) << "nothing drawn";
    for (int i = 1; i < pages; ++i)
        app->Swipe(-200);
    EXPECT_EQ(now().listPage, pages - 1);
    const int turns = now().turns;
    // One swipe more than there are screens; neither the page nor the turn count may move.
    app->Swipe(-200);
    EXPECT_EQ(now().listPage, pages - 1);
    EXPECT_EQ(now().turns, turns);
    // Screen changes counted from the start: a deep refresh at every sixth.
    while (now().turns < 12) {
        // Deep refreshes are compared per turn, so an extra one on another turn is caught as well.
        const int before = display.deepRefreshes();
        const int turn = now().turns + 1;
        if (now().listPage > 0)
            tap(now().lay.Prev);
        else
            tap(now().lay.Next);
        // An assertion, because the loop ends only when the turn count grows. With three screens
        // the count begins at 2 here, so the loop passes both 6 and 12.
        ASSERT_EQ(now().turns, turn);
        EXPECT_EQ(display.deepRefreshes() - before, turn % 6 == 0 ? 1 : 0) << "turn " << turn;
    }
}

TEST_F(InputTest, ScreensCountedAsChanges)
{
    withBrief();
    // The steps build on each other: each starts on the screen the one before left. The lambdas
    // ask for the layout when they run, not when the table is made.
    const struct {
        const char *name;
        std::function<void()> act;
        Snapshot::Screen screen;
        int counted;
    } steps[] = {
        {"open a story", [&] { tap(now().lay.Rows.at(0)); }, Snapshot::Screen::Article, 0},
        {"tap in the right half of the header band", [&] { app->Tap(context, ui::layout().Width - 5, 20); },
         Snapshot::Screen::Article, 0},
        {"back by the left of the header band", [&] { app->Tap(context, 5, 20); }, Snapshot::Screen::List, 1},
        {"saved list", [&] { tap(now().lay.Saved); }, Snapshot::Screen::Saved, 1},
        {"back from the saved list", [&] { tap(ui::layout().BackRect); }, Snapshot::Screen::List, 1},
    };
    for (const auto &step : steps) {
        const int turns = now().turns;
        step.act();
        // Opening a story does not count as a turn here, while going back does.
        EXPECT_EQ(now().screen, step.screen) << step.name;
        EXPECT_EQ(now().turns - turns, step.counted) << step.name;
    }
}

TEST_F(InputTest, ArticlePagesByTapsBelowTheHeader)
{
    withBrief();
    tap(now().lay.Rows.at(0));
    const int pages = now().docPages;
    ASSERT_GE(pages, 1);
    // 20 pixels below the header band, so the taps page instead of going back.
    const int low = ui::round(190 * ui::layout().Scale) + 20;
    app->Tap(context, ui::layout().Width - 10, low);
    // A one-page article has nowhere to go and stays on page 0.
    EXPECT_EQ(now().docPage, pages > 1 ? 1 : 0);
    app->Tap(context, 10, low);
    EXPECT_EQ(now().docPage, 0);
    // A second tap on the left at page 0 must change nothing.
    app->Tap(context, 10, low);
    EXPECT_EQ(now().docPage, 0);
}

TEST_F(InputTest, ExitAndUpdates)
{
    // Updates and exits run on over the cases, so the checks below use differences.
    std::atomic<int> updates{0};
    const struct {
        const char *name;
        bool withUpdates;
        bool ready;
    } cases[] = {{"no updates page", false, false}, {"updates page", true, false}, {"update ready", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg = config({"A"});
        // The callbacks call Closing, which takes the state lock; if Tap still held it while
        // calling them, the test would hang.
        if (c.withUpdates) {
            // Both take the state lock, as the program's do when they draw a last screen.
            cfg.Updates = [&] {
                updates += 1;
                app->Closing("Opening updates...");
            };
            cfg.UpdateReady = [ready = c.ready] { return ready; };
        }
        cfg.OnExit = [&] {
            exits += 1;
            app->Closing("Closing...");
        };
        withBrief(cfg);
        const Snapshot s = now();
        // Without an Updates function the button has an empty rectangle.
        EXPECT_EQ(s.lay.Updates == ui::Rect{}, !c.withUpdates);
        const int before = updates;
        if (c.withUpdates) {
            tap(s.lay.Updates);
            EXPECT_EQ(updates - before, 1);
            EXPECT_EQ(now().status, "Opening updates...");
        }
        const int exited = exits;
        // Closing keeps the front page on screen, so the exit button is still found by the earlier
        // snapshot's rectangle.
        tap(s.lay.Exit);
        EXPECT_EQ(exits - exited, 1);
        EXPECT_EQ(now().status, "Closing...");
        // The callbacks refer to variables of this test, so the application goes before they do.
        app.reset();
    }
}

TEST_F(InputTest, OrientationReports)
{
    // Without the flip, report 2 gives rotation 3 and report 3 gives rotation 2; with it, reports
    // 1 and 2 give 3 and 1. The last case turns twice and so expects two deep refreshes.
    const struct {
        const char *name;
        bool flip;
        std::vector<std::pair<int, bool>> reports;  // report, at start
        int rot;
        bool native;
        int deepRefreshes;
    } cases[] = {
        {"portrait at start proves nothing", false, {{0, true}}, 0, false, 0},
        {"landscape at start turns", false, {{1, true}}, 1, true, 1},
        {"report 2 is rotation 3", false, {{2, false}}, 3, true, 1},
        {"flipped: report 2 is rotation 1", true, {{2, false}}, 1, true, 1},
        {"flipped: report 1 is rotation 3", true, {{1, false}}, 3, true, 1},
        {"upside down", false, {{3, false}}, 2, true, 1},
        {"the same again turns nothing", false, {{1, false}, {1, false}}, 1, true, 1},
        {"portrait later turns back", false, {{1, false}, {0, false}}, 0, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg = config({"A"});
        cfg.FlipRotation = c.flip;
        withBrief(cfg);
        // Taken after the brief has settled, so only refreshes caused by the reports are counted.
        const int deep = display.deepRefreshes();
        for (const auto &[report, atStart] : c.reports)
            app->DeviceRotation(report, atStart);
        // The first case ends with native still false, because an upright report at start returns
        // before setting it.
        const Snapshot s = now();
        EXPECT_EQ(s.rot, c.rot);
        EXPECT_EQ(s.native, c.native);
        EXPECT_EQ(display.deepRefreshes() - deep, c.deepRefreshes);
        // Whatever the rotation, the panel gets a portrait picture.
        EXPECT_EQ(display.lastSize(), std::make_pair(954, 1696));
        EXPECT_EQ(ui::layout().Landscape, c.rot == 1 || c.rot == 3);
        app.reset();
        // The orientation belongs to the shared layout and outlives the application, so the next
        // case needs it upright again.
        ui::SetOrientation(false);
    }
}

TEST_F(InputTest, RotateButtonCyclesWithoutReports)
{
    withBrief();
    // Leaves the first screen, so that the first round shows rotate() going back to page 0.
    app->Swipe(-200);
    const int expected[] = {1, 3, 0};
    for (int rot : expected) {
        const int deep = display.deepRefreshes();
        tap(now().lay.Rotate);
        EXPECT_EQ(now().rot, rot);
        EXPECT_EQ(now().listPage, 0);
        EXPECT_EQ(display.deepRefreshes() - deep, 1);
        // The settings file exists only while the rotation is locked, and turning by hand does not
        // lock it.
        EXPECT_FALSE(vesk::testing::fileExists(dir.file("data/settings.json")));
        EXPECT_EQ(display.lastSize(), std::make_pair(954, 1696));
    }
}

TEST_F(InputTest, TheRotationLock)
{
    // Set up before the application starts, so the log lines looked for below are captured.
    CapturedStderr err;
    withBrief();
    // A report other than upright makes the device count as reporting, so the tap on Rotate locks.
    app->DeviceRotation(1, true);
    ASSERT_EQ(now().rot, 1);
    tap(now().lay.Rotate);  // LOCK
    EXPECT_TRUE(now().locked);
    EXPECT_EQ(vesk::testing::readFile(dir.file("data/settings.json")), R"({"Locked":true,"Rotation":1})");
    app->DeviceRotation(0, false);
    EXPECT_EQ(now().rot, 1);
    // The report is remembered though the screen did not follow it.
    EXPECT_EQ(now().tabletRot, 0);
    EXPECT_NE(err.text().find(" locked: ignoring turn to rot 0\n"), std::string::npos) << err.text();
    // Kept over a restart.
    app.reset();
    ui::SetOrientation(false);
    // Starts on the same data folder, so the lock and rotation come from the settings file written
    // above.
    start(config({"A"}));
    EXPECT_TRUE(now().locked);
    EXPECT_TRUE(now().native);
    EXPECT_EQ(now().rot, 1);
    EXPECT_TRUE(ui::layout().Landscape);
    // The file holds no last report, so the new application needs one before unlocking can turn to
    // it.
    app->DeviceRotation(0, false);
    // Unlocking turns to the last report.
    const int deep = display.deepRefreshes();
    tap(now().lay.Rotate);
    EXPECT_FALSE(now().locked);
    EXPECT_EQ(now().rot, 0);
    // Unlocking turns once, with the one deep refresh of that turn.
    EXPECT_EQ(display.deepRefreshes() - deep, 1);
    EXPECT_FALSE(vesk::testing::fileExists(dir.file("data/settings.json")));
    EXPECT_NE(err.text().find(" turned to rot 0, redrawn in "), std::string::npos) << err.text();
}

TEST_F(InputTest, SettingsThatDoNotLockAreRemoved)
{
    // Unlocked, empty and cut-off settings all count as no lock: the rotation stays 0 even where
    // the file says 1, and the file is gone after the start.
    const struct {
        const char *text;
        bool locked;
        int rot;
    } cases[] = {
        {R"({"Locked":false,"Rotation":1})", false, 0},
        {"", false, 0},
        {R"({"Locked":tr)", false, 0},
        {R"({"Locked":true,"Rotation":3})", true, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Written before the start, since settings are read only there.
        vesk::testing::writeFile(dir.file("data/settings.json"), c.text);
        start(config({"A"}));
        settle();
        EXPECT_EQ(now().locked, c.locked);
        EXPECT_EQ(now().rot, c.rot);
        EXPECT_EQ(vesk::testing::fileExists(dir.file("data/settings.json")), c.locked);
        app.reset();
        ui::SetOrientation(false);
    }
}

TEST_F(InputTest, APageBeyondTheLastShowsTheLast)
{
    // Fewer stories fit a landscape screen: four screens of them there, three upright.
    withBrief();
    app->DeviceRotation(1, false);
    const int landscapePages = now().lay.Pages;
    for (int i = 1; i < landscapePages; ++i)
        app->Swipe(-200);
    ASSERT_EQ(now().listPage, landscapePages - 1);
    app->DeviceRotation(0, false);
    const Snapshot s = now();
    // Makes sure the old page number really is past the end upright; otherwise the next check
    // would prove nothing.
    ASSERT_LT(s.lay.Pages, landscapePages);
    EXPECT_EQ(s.listPage, s.lay.Pages - 1);
}

TEST_F(InputTest, ARotatedPanelMapsTheGesture)
{
    // On the large panel turned to rotation 1, down the panel is right on the screen.
    SetDevice(1620, 2160);
    withBrief();
    app->DeviceRotation(1, false);
    // Moves to the second screen, so a swipe back has somewhere to go.
    app->Swipe(-200);
    ASSERT_EQ(now().listPage, 1);
    // 400 pixels straight down the panel becomes 400 to the right on the turned screen, which is a
    // swipe back.
    app->Release(context, 1000, 500, 1000, 900);
    EXPECT_EQ(now().listPage, 0);
    // The device size is shared layout state as well.
    SetDevice(954, 1696);
}

}  // namespace
}  // namespace newsleaf::app
