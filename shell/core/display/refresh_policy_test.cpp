// The display client's rules as plain code: pictures, the time and the
// client's state in, rectangles, modes and clean-ups out. No socket, no
// window, no timer; the clock is the number handed in.
#include "shell/core/display/refresh_policy.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>

#include "panel/swtfb_wire.h"

namespace {

// Its 300000 pixels put 35 % at exactly 600 x 175, and a change of 401 x 400 still fits; another
// size would move the limits tested below.
constexpr QSize panel(600, 500);
constexpr qint64 start = 1'000'000;
using Ending = FrameDecision::Ending;
using Requests = std::vector<RefreshRequest>;

QImage white()
{
    QImage image(panel, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QImage with(QImage image, const QRect &rect, const QColor &colour)
{
    QPainter(&image).fillRect(rect, colour);
    return image;
}

// Compares the two pictures over the whole panel first and hands the policy that difference
// together with the new picture, so a row only has to describe what was on screen and what comes
// next.
FrameDecision frame(RefreshPolicy &policy, const QImage &before, const QImage &after, const QRect &forced,
                    bool typed, qint64 now)
{
    const auto table = panelcolour::buildPanelTable(false);
    return policy.frame(diffFrames(before, QRect(QPoint(0, 0), panel), after, table), after, forced, typed, now);
}

// Each row prepares a new policy at start, shows one frame and compares the decision. Several rows
// sit on either side of a limit: an erase 1999 ms after a press is deferred and at 2000 ms it is
// not; 400 x 400 is deferred and 401 x 400 is not; 30 quiet rows between two typed blocks (85 to
// 114) split the frame and 23 (88 to 110) do not. When moving a limit, change both rows of its
// pair.
TEST(RefreshPolicy, FramesChooseTheirEndingModeAndCleanUp)
{
    const QImage blank = white();
    const QImage darkBlock = with(blank, QRect(0, 0, 400, 400), Qt::black);
    const struct {
        const char *label;
        std::function<void(RefreshPolicy &)> before;  // at start
        QImage shown, next;
        QRect forced;
        bool typed;
        qint64 after;  // ms after start
        Ending ending;
        Requests requests;
        CleanupTimer cleanup;
        // Read from the policy after the frame, not from the decision: the area still waiting for
        // a clean-up. It is empty except in the deferred rows and the quiet erase.
        QRect pending;
        // True in the rows that end Unchanged or General, false in those that end Deferred,
        // InkOnly, Quiet or Split.
        bool firstFrame;
    } cases[] = {
        {"nothing changed", {}, blank, blank, {}, false, 0, Ending::Unchanged, {}, {}, {}, true},
        {"grey drawn", {}, blank, with(blank, {10, 20, 30, 40}, Qt::black), {}, false, 0, Ending::General,
         {{{10, 20, 30, 40}, swtfb::CLEAN, true}}, {}, {}, true},
        {"colour drawn", {}, blank, with(blank, {10, 20, 30, 40}, Qt::red), {}, false, 0, Ending::General,
         {{{10, 20, 30, 40}, swtfb::COLOR, true}}, {}, {}, true},
        {"erase right after a press", [](RefreshPolicy &p) { p.press(start); }, darkBlock, blank, {}, false, 1999,
         Ending::Deferred, {{{0, 0, 400, 400}, swtfb::CLEAN, true}}, {CleanupTimer::Start, 1500}, {0, 0, 400, 400},
         false},
        {"erase two seconds after a press", [](RefreshPolicy &p) { p.press(start); }, darkBlock, blank, {}, false,
         2000, Ending::General, {{{0, 0, 400, 400}, swtfb::COLOR, true}}, {}, {}, true},
        {"erase without any press", {}, darkBlock, blank, {}, false, 0, Ending::General,
         {{{0, 0, 400, 400}, swtfb::COLOR, true}}, {}, {}, true},
        {"erase of more than 400 x 400", [](RefreshPolicy &p) { p.press(start); },
         with(blank, {0, 0, 401, 400}, Qt::black), blank, {}, false, 10, Ending::General,
         {{{0, 0, 401, 400}, swtfb::COLOR, true}}, {}, {}, true},
        {"ink already pushed", [](RefreshPolicy &p) {
             // The change reaches five pixels past the noted ink on every side (95 to 154 across,
             // against 100 to 149), yet it still counts as ink already on the panel, so no request
             // goes out.
             p.penDown();
             p.noteInk({100, 100, 50, 10}, false);
             p.penUp(start);
         }, blank, with(blank, {95, 95, 60, 20}, Qt::black), {}, false, 0, Ending::InkOnly, {}, {}, {}, false},
        {"ink already pushed but forced", [](RefreshPolicy &p) {
             // The same ink, but a forced rectangle rules out the ink-only ending. The request is
             // the box around both areas: {0, 0, 10, 10} and {100, 100, 50, 10} give {0, 0, 150,
             // 110}.
             p.penDown();
             p.noteInk({100, 100, 50, 10}, false);
             p.penUp(start);
         }, blank, with(blank, {100, 100, 50, 10}, Qt::black), {0, 0, 10, 10}, false, 0, Ending::General,
         {{{0, 0, 150, 110}, swtfb::COLOR, true}}, {}, {}, true},
        {"forced with nothing changed", {}, blank, blank, {5, 5, 10, 10}, false, 0, Ending::General,
         {{{5, 5, 10, 10}, swtfb::COLOR, true}}, {}, {}, true},
        {"quiet typing", [](RefreshPolicy &p) { p.setQuietTyping(true); }, blank,
         with(blank, {10, 10, 100, 20}, Qt::black), {}, true, 0, Ending::Quiet, {{{10, 10, 100, 20}, swtfb::FAST, false}},
         {CleanupTimer::RestartIfRunning, 3000}, {}, false},
        {"quiet typing that erases", [](RefreshPolicy &p) { p.setQuietTyping(true); },
         with(blank, {10, 10, 100, 20}, Qt::black), blank, {}, true, 0, Ending::Quiet,
         {{{10, 10, 100, 20}, swtfb::FAST, false}}, {CleanupTimer::Start, 3000}, {10, 10, 100, 20}, false},
        {"typed grey", {}, blank, with(blank, {10, 10, 100, 20}, Qt::black), {}, true, 0, Ending::General,
         {{{10, 10, 100, 20}, swtfb::CLEAN, true}}, {}, {}, true},
        {"typed colour", {}, blank, with(blank, {10, 10, 100, 20}, Qt::blue), {}, true, 0, Ending::Deferred,
         {{{10, 10, 100, 20}, swtfb::CLEAN, true}}, {CleanupTimer::Start, 1500}, {10, 10, 100, 20}, false},
        {"typed across 200 rows with 30 quiet ones", {}, blank,
         with(with(blank, {10, 0, 50, 85}, Qt::black), {200, 115, 100, 85}, Qt::black), {}, true, 0, Ending::Split,
         {{{10, 0, 50, 85}, swtfb::CLEAN, false}, {{200, 115, 100, 85}, swtfb::CLEAN, true}}, {}, {}, false},
        {"typed across 200 rows with 23 quiet ones", {}, blank,
         with(with(blank, {10, 0, 50, 88}, Qt::black), {200, 111, 100, 89}, Qt::black), {}, true, 0, Ending::General,
         {{{10, 0, 290, 200}, swtfb::CLEAN, true}}, {}, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RefreshPolicy policy(panel);
        // Rows without preparation hold an empty std::function, and calling one throws.
        if (c.before)
            c.before(policy);
        const FrameDecision decision = frame(policy, c.shown, c.next, c.forced, c.typed, start + c.after);
        EXPECT_EQ(decision.ending, c.ending);
        EXPECT_EQ(decision.requests, c.requests);
        EXPECT_EQ(decision.cleanup, c.cleanup);
        EXPECT_EQ(policy.pendingCleanup(), c.pending);
        EXPECT_EQ(decision.firstFrame, c.firstFrame);
    }
}

TEST(RefreshPolicy, ColouredInkIsCleanedUpInColourAfterTheSettleDelay)
{
    RefreshPolicy policy(panel);
    policy.setSettleDelay(5000);
    policy.penDown();
    policy.noteInk({10, 10, 20, 5}, false);
    EXPECT_EQ(policy.penUp(start), std::nullopt);
    EXPECT_TRUE(policy.pendingCleanup().isEmpty());

    policy.penDown();
    policy.noteInk({10, 10, 20, 5}, true);
    policy.noteInk({40, 10, 20, 5}, false);
    EXPECT_TRUE(policy.takeCleanup().isEmpty());  // nothing while the pen is down
    EXPECT_EQ(policy.penUp(start + 100), 5000);
    // The early call above must not have dropped the area. It covers both pieces, the uncoloured
    // one too: 10 to 29 and 40 to 59 across give a width of 50.
    EXPECT_EQ(policy.takeCleanup(), QRect(10, 10, 50, 5));
    EXPECT_TRUE(policy.takeCleanup().isEmpty());
    EXPECT_EQ(policy.msSinceInk(start + 350), 250);
}

// Each row asks a new policy for one refresh. A repeated whole-panel refresh is only scheduled up
// to and including 120000 ms after the last one and is sent forced at 120001 ms; a force becomes a
// mere schedule while the pen is down.
TEST(RefreshPolicy, ExplicitRefreshesAreToldApart)
{
    const QRect whole(0, 0, 600, 500);
    const struct {
        const char *label;
        std::function<void(RefreshPolicy &)> before;
        QRect rect;
        bool force;
        qint64 after;
        RefreshAction action;
    } cases[] = {
        {"force", {}, {2, 2, 10, 10}, true, 0, RefreshAction::FullClean},
        {"force while inking", [](RefreshPolicy &p) { p.penDown(); }, whole, true, 0, RefreshAction::Schedule},
        {"partial", {}, {2, 2, 596, 496}, false, 0, RefreshAction::SendForced},
        {"within a pixel of every edge, the first time", {}, {1, 1, 598, 498}, false, 0, RefreshAction::SendForced},
        {"whole panel again within two minutes", [](RefreshPolicy &p) { p.refresh({0, 0, 600, 500}, false, start); },
         whole, false, 120000, RefreshAction::Schedule},
        {"whole panel again after two minutes", [](RefreshPolicy &p) { p.refresh({0, 0, 600, 500}, false, start); },
         whole, false, 120001, RefreshAction::SendForced},
        {"whole panel, clean every time", [](RefreshPolicy &p) {
             p.setCleanEvery(1);
             p.refresh({0, 0, 600, 500}, false, start);
         }, whole, false, 10, RefreshAction::SendForced},
        {"whole panel under two seconds after ink", [](RefreshPolicy &p) {
             // Clean-every is 1 here so that the two-minute rule cannot be the reason for the
             // schedule: the pen lift 1999 ms earlier is.
             p.setCleanEvery(1);
             p.penDown();
             p.penUp(start);
         }, whole, false, 1999, RefreshAction::Schedule},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RefreshPolicy policy(panel);
        if (c.before)
            c.before(policy);
        EXPECT_EQ(policy.refresh(c.rect, c.force, start + c.after), c.action);
    }
}

// One policy lives through the whole sequence, so the order of the calls and their rising times
// matter: later expectations build on the state that earlier calls left.
TEST(RefreshPolicy, BurstsArePacedAndAppFramesHoldTheShellBack)
{
    RefreshPolicy policy(panel);
    EXPECT_EQ(policy.updateDelay(90, false, start), 90);
    // With the second argument true the wait is cut short: 50 ms from start + 150 ends at start +
    // 200, where the full 90 would reach start + 240. At start + 250 that point has passed, hence
    // 0.
    EXPECT_EQ(policy.updateDelay(90, true, start + 150), 50);
    EXPECT_EQ(policy.updateDelay(90, true, start + 250), 0);
    policy.press(start + 300);
    // The press lengthens the wait to 350 ms, up to start + 650; the next call, at start + 600,
    // gets the 50 ms that are left.
    EXPECT_EQ(policy.updateDelay(90, false, start + 300), 350);
    EXPECT_EQ(policy.updateDelay(90, true, start + 600), 50);
    EXPECT_EQ(policy.typing(true, start + 600), 10);
    EXPECT_TRUE(policy.takeTyped());
    EXPECT_FALSE(policy.takeTyped());
    EXPECT_EQ(policy.updateDelay(90, false, start + 700), 90);  // typing ended the press hold

    policy.noteAppFrame(start + 1000);
    // The shell is held back while the app's frame is less than 400 ms old: an age of 399 ms gives
    // 1500, 400 ms the plain 90.
    EXPECT_EQ(policy.updateDelay(90, false, start + 1399), 1500);
    EXPECT_EQ(policy.updateDelay(90, false, start + 1400), 90);

    policy.penDown();
    // No value is not the same as 0: a delay of 0 lets the update run at once, whereas with the
    // pen down neither an update nor typing gets a time.
    EXPECT_EQ(policy.updateDelay(90, false, start + 2000), std::nullopt);
    EXPECT_EQ(policy.typing(false, start + 2000), std::nullopt);
}

// Several rows pair up around a limit: 19 or 20 fast updates before an erase, 3999 or 4000 ms
// since opening, 176 or 175 rows of change. For the last, 600 x 176 is 105600 pixels against a
// limit of 105000, while 600 x 175 is exactly 105000 and does not pass it.
TEST(RefreshPolicy, AppFramesOnKeypadPagesAndAfterOpening)
{
    const QRect keys(0, 400, 600, 100);  // 60000 pixels, under 35 % of the panel
    const struct {
        const char *label;
        bool keypad;
        int fastUpdatesBefore;
        qint64 sinceOpening;  // -1: never opened
        qint64 sincePress;    // -1: never pressed
        QRect change;
        bool lightened, colourful;
        Requests requests;
        // No value means no full clean. 0 means one at once in place of any request, as after 20
        // fast updates; 400 and 700 come on top of a request that is sent as well.
        std::optional<int> fullCleanIn;
        CleanupTimer cleanup;
    } cases[] = {
        {"key pressed", true, 0, -1, -1, keys, false, false, {{keys, swtfb::FAST, false}}, std::nullopt, {}},
        {"key erased after 19 fast updates", true, 19, -1, -1, keys, true, false, {{keys, swtfb::COLOR, true}},
         std::nullopt, {CleanupTimer::Stop, 0}},
        {"key erased after 20 fast updates", true, 20, -1, -1, keys, true, false, {}, 0, {CleanupTimer::Stop, 0}},
        {"freshly opened", false, 0, 3999, -1, keys, false, false, {{keys, swtfb::CLEAN, true}}, 700, {}},
        {"opened long ago", false, 0, 4000, -1, keys, false, false, {{keys, swtfb::CLEAN, true}}, std::nullopt, {}},
        {"just over 35 % of the panel", false, 0, -1, -1, {0, 0, 600, 176}, false, false,
         {{{0, 0, 600, 176}, swtfb::CLEAN, true}}, 400, {}},
        {"exactly 35 % of the panel", false, 0, -1, -1, {0, 0, 600, 175}, false, false,
         {{{0, 0, 600, 175}, swtfb::CLEAN, true}}, std::nullopt, {}},
        {"small colour after a press", false, 0, -1, 100, keys, false, true, {{keys, swtfb::CLEAN, true}},
         std::nullopt, {CleanupTimer::Start, 1500}},
        {"small colour without a press", false, 0, -1, -1, keys, false, true, {{keys, swtfb::COLOR, true}},
         std::nullopt, {}},
        {"erased", false, 0, -1, -1, keys, true, false, {{keys, swtfb::COLOR, true}}, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RefreshPolicy policy(panel);
        policy.setAppKeypad(c.keypad);
        // In keypad mode each of these plain changes is a fast update and raises the count checked
        // below; rows with the keypad off have zero here, so the loop does not run.
        for (int i = 0; i < c.fastUpdatesBefore; ++i)
            policy.appFrame(keys, false, false, start);
        ASSERT_EQ(policy.keypadCount(), c.fastUpdatesBefore);
        const qint64 now = start + 10000;
        if (c.sinceOpening >= 0)
            policy.appOpening(now - c.sinceOpening);
        if (c.sincePress >= 0)
            policy.press(now - c.sincePress);
        const AppFrameDecision decision = policy.appFrame(c.change, c.lightened, c.colourful, now);
        EXPECT_EQ(decision.requests, c.requests);
        EXPECT_EQ(decision.fullCleanInMs, c.fullCleanIn);
        EXPECT_EQ(decision.cleanup, c.cleanup);
    }
}

}  // namespace
