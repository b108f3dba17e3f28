#pragma once
// How the display client decides what the panel shows next: which rectangle
// goes out in which refresh mode, what waits for a colour clean-up, when the
// shell's frames are held back. E-ink trade-offs drive every rule: fast
// monochrome updates for ink and typing, clean greyscale for ordinary
// changes, colour refreshes (slow, flashing) only where colour or erased
// dark content needs them, and colour clean-ups deferred so the person is
// not kept waiting.
//
// Plain code: the frame difference, the time and the client's state go in;
// rectangles, modes and deferred clean-ups come out. ClientBridge carries
// them out (framebuffer, socket, timers).
#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "shell/core/display/frame_diff.h"

struct RefreshRequest {
    QRect rect;
    std::uint32_t mode = 0;
    bool wantAck = false;
    bool operator==(const RefreshRequest &) const = default;
};

// What becomes of the colour clean-up timer.
struct CleanupTimer {
    enum Command { Leave, Start, RestartIfRunning, Stop };
    Command command = Leave;
    int delayMs = 0;
    bool operator==(const CleanupTimer &) const = default;
};

// What to do with one frame. The changed rectangle is written into the
// shared framebuffer before the requests are sent; the picture then becomes
// what the panel is believed to show.
struct FrameDecision {
    enum class Ending {
        Unchanged,  // nothing to send
        InkOnly,    // the change is ink already pushed
        Quiet,      // typing shown as fast ink
        Split,      // a tall typed change as two clean parts
        Deferred,   // clean now, colour later
        General,    // one request with acknowledgement
    };
    Ending ending = Ending::Unchanged;
    QRect changed;  // empty: nothing is written
    std::vector<RefreshRequest> requests;
    CleanupTimer cleanup;
    bool firstFrame = false;  // an ending that counts as a frame shown
};

// What to do with a hosted app's changed screen part.
struct AppFrameDecision {
    std::vector<RefreshRequest> requests;
    CleanupTimer cleanup;
    std::optional<int> fullCleanInMs;  // (re)start the full clean-up timer
};

// What an explicit refresh of the interface comes to.
enum class RefreshAction {
    Schedule,    // a frame soon, at the usual pace
    FullClean,   // whiten the panel and show a fresh frame
    SendForced,  // show a frame now with the rectangle forced in
};

class RefreshPolicy {
public:
    explicit RefreshPolicy(QSize panel) : panel_(panel) {}

    // A frame of the shell's window: diff against what the panel shows,
    // picture the new panel-sized 32-bit picture, forced a rectangle that
    // must be refreshed (empty: none), typed whether keys were typed since
    // the last frame.
    FrameDecision frame(const FrameDiff &diff, const QImage &picture, const QRect &forced, bool typed, qint64 now);
    // Whether frame may end as ink already pushed, the one ending that
    // leaves the framebuffer as it is.
    bool mayEndInkOnly(const QRect &forced) const { return forced.isEmpty() && !queuedInkRect_.isEmpty(); }

    // A hosted app drew (changed or not): the shell's frames hold back.
    void noteAppFrame(qint64 now) { appFrameClock_ = now; }
    // The change c (panel coordinates) of an app frame, already written.
    AppFrameDecision appFrame(const QRect &c, bool lightened, bool colourful, qint64 now);

    // The delay of the next frame when one is asked for with requestedMs, or
    // nothing while the pen is down. timerActive: a frame is already due.
    std::optional<int> updateDelay(int requestedMs, bool timerActive, qint64 now);
    // A key was typed: the delay of the next frame, or nothing while inking.
    std::optional<int> typing(bool timerActive, qint64 now);
    bool takeTyped() { return std::exchange(typed_, false); }

    // r: a non-empty rectangle inside the panel.
    RefreshAction refresh(const QRect &r, bool force, qint64 now);

    void press(qint64 now)
    {
        pressed_ = true;
        pressClock_ = now;
    }
    void release() { pressed_ = false; }
    void dontHold() { pressed_ = false; }

    void penDown();
    // The delay of the colour clean-up the stroke leaves, if any.
    std::optional<int> penUp(qint64 now);
    // Ink pushed for the current stroke.
    void noteInk(const QRect &rect, bool coloured);

    // The area the clean-up timer refreshes in colour now (empty: nothing).
    QRect takeCleanup();
    void dropCleanup() { pendingCleanup_ = QRect(); }
    void fullCleanDone(qint64 now);
    void fullRefreshShown(qint64 now) { fullCleanClock_ = now; }
    void appOpening(qint64 now);

    qint64 msSinceInk(qint64 now) const;
    bool inking() const { return inking_; }
    void setQuietTyping(bool on) { quietTyping_ = on; }
    void setAppKeypad(bool on) { appKeypad_ = on; }
    void setCleanEvery(int n);
    void setSettleDelay(int ms);

    const QRect &pendingCleanup() const { return pendingCleanup_; }
    int keypadCount() const { return keypadCount_; }
    int cleanEvery() const { return cleanEvery_; }
    int settleDelay() const { return settleDelay_; }

private:
    static constexpr qint64 never = std::numeric_limits<qint64>::min();

    QRect panelRect() const { return QRect(QPoint(0, 0), panel_); }
    // Clocks never started are infinitely old.
    static qint64 since(qint64 start, qint64 now)
    {
        return start == never ? std::numeric_limits<qint64>::max() : now - start;
    }
    CleanupTimer deferColour(const QRect &rect, int delayMs);

    QSize panel_;
    qint64 burstClock_ = never;
    qint64 pressClock_ = never;
    qint64 appFrameClock_ = never;
    qint64 appOpenClock_ = never;
    qint64 fullCleanClock_ = never;
    qint64 inkEndClock_ = never;
    bool pressed_ = false;
    bool typed_ = false;
    bool appKeypad_ = false;
    bool quietTyping_ = false;
    int keypadCount_ = 0;
    int cleanEvery_ = 6;
    int settleDelay_ = 4000;
    QRect pendingCleanup_;
    bool inking_ = false;
    QRect inkRect_;
    QRect queuedInkRect_;
    bool inkHasColour_ = false;
};
