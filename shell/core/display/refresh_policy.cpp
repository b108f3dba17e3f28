/*
 * Turns frame differences, input events and times into refresh requests and timer commands,
 * without carrying any of them out. Areas shown without their final colour gather in
 * pendingCleanup_, filled by frame, appFrame and penUp and emptied by takeCleanup when the
 * caller's timer is due. A stroke runs through penDown, noteInk and penUp, which leaves its area
 * in queuedInkRect_ for the next frame to recognise. The caller passes the current time in
 * milliseconds to each call that needs it, and all those times must come from the same clock.
 */
#include "shell/core/display/refresh_policy.h"

#include <algorithm>
#include <utility>

#include "panel/swtfb_wire.h"
#include "shell/core/display/panel_colour_tables.h"

namespace {

constexpr int largeChange = 160000;  // pixels; a 400 x 400 area
constexpr int cleanupAfterMs = 1500;
constexpr int quietCleanupAfterMs = 3000;
// Ink a frame shows may spread this far past what was pushed as ink.
constexpr int inkMargin = 6;
constexpr int splitMinRows = 24;

qint64 area(const QRect &rect)
{
    // Widening before the multiplication keeps large rectangles from overflowing int; an empty
    // rectangle counts as 0 whatever its sides say.
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

}  // namespace

CleanupTimer RefreshPolicy::deferColour(const QRect &rect, int delayMs)
{
    // The union is one bounding rectangle, so two small areas far apart also bring in all that
    // lies between them: 10 x 10 areas at (0, 0) and (90, 90) become one of 100 x 100.
    pendingCleanup_ |= rect;
    return {CleanupTimer::Start, delayMs};
}

FrameDecision RefreshPolicy::frame(const FrameDiff &diff, const QImage &picture, const QRect &forced, bool typed,
                                   qint64 now)
{
    using Ending = FrameDecision::Ending;
    FrameDecision decision;
    bool lightened = diff.lightened;
    if (!diff.changed() && forced.isEmpty()) {
        // Ink left over from the stroke is forgotten here too, so it cannot hide a later,
        // unrelated change.
        queuedInkRect_ = QRect();
        decision.firstFrame = true;
        return decision;
    }

    QRect changed = diff.bounds();
    // Taken out before any ending is chosen, so finished strokes can excuse one frame at most.
    const QRect queuedInk = std::exchange(queuedInkRect_, QRect());
    if (!forced.isEmpty()) {
        changed = (changed | forced) & panelRect();
        // Treating a forced area as erased leads to a colour refresh on both the typed and the
        // untyped path, even where the picture there is the same.
        lightened = true;
    } else if (!lightened && !queuedInk.isEmpty()
               && queuedInk.adjusted(-inkMargin, -inkMargin, inkMargin, inkMargin).contains(changed)) {
        decision.ending = Ending::InkOnly;
        // The area is reported but no request is made. Erased content never gets here, since ink
        // can only add to the picture.
        decision.changed = changed;
        return decision;
    }
    // Only the ink-only ending above leaves the framebuffer as it is.
    decision.changed = changed;

    if (typed && quietTyping_ && forced.isEmpty() && area(changed) <= area(panelRect()) / 4) {
        decision.ending = Ending::Quiet;
        decision.requests = {{changed, swtfb::FAST, false}};
        // Only an erase adds an area to clean. Otherwise a clean-up already waiting is put off by
        // another 3000 ms, so it does not flash between keystrokes.
        decision.cleanup = lightened ? deferColour(changed, quietCleanupAfterMs)
                                     : CleanupTimer{CleanupTimer::RestartIfRunning, quietCleanupAfterMs};
        return decision;
    }

    // Computed after the quiet ending, which does not need it, so quick typing is spared the
    // sampling.
    const bool colourful = panelcolour::isColourful(picture, changed);
    // Greyscale now, colour a little later: the person sees the change at
    // once and the ghosts go soon after.
    const auto deferColourOfChange = [&] {
        decision.ending = Ending::Deferred;
        decision.requests = {{changed, swtfb::CLEAN, true}};
        decision.cleanup = deferColour(changed, cleanupAfterMs);
        return decision;
    };

    std::uint32_t mode = swtfb::CLEAN;
    if (typed) {
        const bool needCleanup = lightened || colourful;
        if (!forced.isEmpty()) {
            mode = needCleanup ? swtfb::COLOR : swtfb::CLEAN;
        } else {
            // Typing often changes two places far apart (the field and, say,
            // a list of suggestions): two small updates beat one tall one.
            const auto parts = changed.bottom() - changed.top() > 119 ? splitAtQuietRun(diff, splitMinRows)
                                                                      : std::nullopt;
            if (parts) {
                decision.ending = Ending::Split;
                // Only the second request asks for an acknowledgement, so the pair is answered
                // once, like a single update.
                decision.requests = {{parts->first, swtfb::CLEAN, false}, {parts->second, swtfb::CLEAN, true}};
                for (const QRect &part : {parts->first, parts->second}) {
                    // Colour is judged for each part, so a grey part without erasure stays out of
                    // the clean-up. If both need it, the second command repeats the first, and
                    // pendingCleanup_ covers both.
                    if (lightened || panelcolour::isColourful(picture, part))
                        decision.cleanup = deferColour(part, cleanupAfterMs);
                }
                return decision;
            }
            if (needCleanup)
                return deferColourOfChange();
        }
    } else if (!lightened) {
        mode = colourful ? swtfb::COLOR : swtfb::CLEAN;
    } else if (colourful || area(changed) > largeChange || since(pressClock_, now) >= 2000 || !forced.isEmpty()) {
        // Colour at once when nobody has touched the screen for 2000 ms, as the flash then
        // interrupts nothing. A screen never pressed counts as infinitely long ago. An area of
        // exactly 400 x 400 is not yet large.
        mode = swtfb::COLOR;
    } else {
        // A small greyscale erase right after touching the screen.
        return deferColourOfChange();
    }

    decision.ending = Ending::General;
    decision.requests = {{changed, mode, true}};
    decision.firstFrame = true;
    return decision;
}

AppFrameDecision RefreshPolicy::appFrame(const QRect &c, bool lightened, bool colourful, qint64 now)
{
    AppFrameDecision decision;
    const bool recentOpen = since(appOpenClock_, now) < 4000;
    // A large change or a freshly opened app gets a full white flash soon
    // after, which clears the ghosts fast updates leave.
    if (area(c) > area(panelRect()) * 35 / 100 || recentOpen)
        decision.fullCleanInMs = recentOpen ? 700 : 400;
    const bool recentPress = since(pressClock_, now) < 2000;

    if (appKeypad_) {
        if (!lightened) {
            decision.requests = {{c, swtfb::FAST, false}};
            ++keypadCount_;
        } else {
            // An erase on the keypad is answered at once, by colour or by a full clean, so the
            // waiting clean-up is dropped together with its timer.
            pendingCleanup_ = QRect();
            decision.cleanup = {CleanupTimer::Stop, 0};
            // After many fast key updates the panel has ghosted too much for
            // a colour refresh of the keys alone.
            if (keypadCount_ < 20)
                decision.requests = {{c, swtfb::COLOR, true}};
            else
                decision.fullCleanInMs = 0;
            keypadCount_ = 0;
        }
    } else if (area(c) <= largeChange && colourful && !lightened) {
        if (recentPress) {
            decision.requests = {{c, swtfb::CLEAN, true}};
            decision.cleanup = deferColour(c, cleanupAfterMs);
        } else {
            decision.requests = {{c, swtfb::COLOR, true}};
        }
    } else {
        // Reached by erasing, large or colourless changes. Unlike in frame, an erase gets its
        // colour at once here, even right after a press.
        decision.requests = {{c, lightened || colourful ? swtfb::COLOR : swtfb::CLEAN, true}};
    }
    return decision;
}

std::optional<int> RefreshPolicy::updateDelay(int requestedMs, bool timerActive, qint64 now)
{
    if (inking_)
        return std::nullopt;
    // Returns before the burst clock is touched, so frames held back for an app do not start a
    // burst.
    if (since(appFrameClock_, now) < 400)
        return 1500;
    if (!timerActive)
        burstClock_ = now;
    const int delay = pressed_ ? 350 : requestedMs;
    const qint64 cap = pressed_ ? 350 : 200;
    // The cap runs from the start of the burst, so repeated requests cannot push a frame back for
    // ever. Asked for 50 ms when the burst is 180 ms old, it gives 20; past 200 ms it gives 0.
    // While pressed, both numbers are 350 and requestedMs has no effect.
    return int(std::max<qint64>(0, std::min<qint64>(delay, cap - since(burstClock_, now))));
}

std::optional<int> RefreshPolicy::typing(bool timerActive, qint64 now)
{
    // A key ends the longer hold of a press. typed_ is set even while inking, so the next frame
    // after the stroke still counts as typed.
    pressed_ = false;
    typed_ = true;
    if (inking_)
        return std::nullopt;
    if (!timerActive)
        burstClock_ = now;
    return 10;
}

RefreshAction RefreshPolicy::refresh(const QRect &r, bool force, qint64 now)
{
    if (force)
        return inking_ ? RefreshAction::Schedule : RefreshAction::FullClean;
    // Two pixels of slack let a nearly full rectangle count as the whole panel: with a width of
    // 1000, 998 is full and 997 is partial.
    if (r.width() < panel_.width() - 2 || r.height() < panel_.height() - 2)
        return RefreshAction::SendForced;
    if (inking_ || since(inkEndClock_, now) < 2000)
        return RefreshAction::Schedule;
    // With cleanEvery_ at 1 each full-size request gets this far and is sent; otherwise at most
    // one in two minutes. The first one passes, as a clock never started is infinitely old.
    if (cleanEvery_ < 2 || since(fullCleanClock_, now) > 120000) {
        fullCleanClock_ = now;
        return RefreshAction::SendForced;
    }
    return RefreshAction::Schedule;
}

void RefreshPolicy::penDown()
{
    inking_ = true;
    // Only the current stroke is reset; queuedInkRect_ keeps earlier strokes that no frame has
    // shown yet.
    inkRect_ = QRect();
    inkHasColour_ = false;
}

std::optional<int> RefreshPolicy::penUp(qint64 now)
{
    inking_ = false;
    inkEndClock_ = now;
    // Only coloured ink needs a colour refresh later, but the delay returned below also covers
    // areas left waiting from before the stroke.
    if (inkHasColour_ && !inkRect_.isEmpty())
        pendingCleanup_ |= inkRect_;
    // A frame that only shows this ink is not refreshed again.
    if (!inkRect_.isEmpty())
        queuedInkRect_ |= inkRect_;
    inkRect_ = QRect();
    inkHasColour_ = false;
    if (pendingCleanup_.isEmpty())
        return std::nullopt;
    return settleDelay_;
}

void RefreshPolicy::noteInk(const QRect &rect, bool coloured)
{
    inkRect_ |= rect;
    inkHasColour_ = inkHasColour_ || coloured;
}

QRect RefreshPolicy::takeCleanup()
{
    // While the pen is down the area stays pending, so penUp finds it and returns a new delay.
    if (inking_ || pendingCleanup_.isEmpty())
        return {};
    return std::exchange(pendingCleanup_, QRect()) & panelRect();
}

void RefreshPolicy::fullCleanDone(qint64 now)
{
    fullCleanClock_ = now;
    keypadCount_ = 0;
}

void RefreshPolicy::appOpening(qint64 now)
{
    appOpenClock_ = now;
    keypadCount_ = 0;
}

qint64 RefreshPolicy::msSinceInk(qint64 now) const
{
    if (inking_)
        return 0;
    // A large finite number, about eleven days, stands for no ink so far, as subtracting the
    // marker value itself would overflow.
    return inkEndClock_ == never ? 1000000000 : now - inkEndClock_;
}

void RefreshPolicy::setCleanEvery(int n)
{
    cleanEvery_ = std::max(1, n);
}

void RefreshPolicy::setSettleDelay(int ms)
{
    // Out-of-range values are moved to the nearest limit: 500 becomes 1000, one second, and the
    // longest wait is ten minutes.
    settleDelay_ = std::clamp(ms, 1000, 600000);
}
