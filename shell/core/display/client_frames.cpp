// How the display client turns frames, pen ink and app screens into
// refreshes. E-ink trade-offs drive every rule: fast monochrome updates for
// ink and typing, clean greyscale for ordinary changes, colour refreshes
// (slow, flashing) only where colour or erased dark content needs them, and
// colour clean-ups deferred so the person is not kept waiting.
#include "shell/core/display/client_bridge.h"

#include <QPainter>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

#include "panel/swtfb_wire.h"
#include "shell/core/display/frame_diff.h"
#include "shell/core/common/monotonic_clock.h"

namespace {

constexpr int largeChange = 160000;  // pixels; a 400 x 400 area
constexpr int cleanupAfterMs = 1500;
constexpr int quietCleanupAfterMs = 3000;
// Ink a frame shows may spread this far past what was pushed as ink.
constexpr int inkMargin = 6;
constexpr int splitMinRows = 24;

bool perfEnabled()
{
    static const bool enabled = std::getenv("VESK_PERF") != nullptr;
    return enabled;
}

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

}  // namespace

bool ClientBridge::canGrab() const
{
    return bool(seams_.grab) || !window_.isNull();
}

QImage ClientBridge::grabPicture()
{
    grabbing_ = true;
    QImage picture = seams_.grab ? seams_.grab() : window_->grabWindow();
    grabbing_ = false;
    return picture;
}

void ClientBridge::sendFrame(const QRect &forced)
{
    if (canGrab())
        frame(forced, nullptr);
}

void ClientBridge::processFrame(const QImage &picture, const QRect &forced)
{
    frame(forced, &picture);
}

void ClientBridge::finishFrame(const QImage &picture)
{
    lastFrame_ = picture;
    markFirstFrame();
}

void ClientBridge::markFirstFrame()
{
    if (!firstFrameSent_) {
        firstFrameSent_ = true;
        emit firstFrameShown();
    }
}

void ClientBridge::deferColour(const QRect &rect, int delayMs)
{
    pendingCleanup_ |= rect;
    cleanupTimer_.start(delayMs);
}

void ClientBridge::frame(const QRect &forced, const QImage *given)
{
    if (!available() || inking_ || lastFrame_.isNull())
        return;
    const bool typed = std::exchange(typed_, false);
    const qint64 started = now();

    QImage picture = given ? *given : grabPicture();
    if (picture.isNull())
        return;
    const qint64 grabbed = now();
    picture = picture.convertToFormat(QImage::Format_RGB32);
    if (picture.size() != lastFrame_.size())
        picture = picture.scaled(lastFrame_.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);

    const FrameDiff diff = diffFrames(lastFrame_, panelRect(), picture, panelTable_);
    bool lightened = diff.lightened;
    if (!diff.changed() && forced.isEmpty()) {
        queuedInkRect_ = QRect();
        finishFrame(picture);
        return;
    }

    QRect changed = diff.bounds();
    const QRect queuedInk = std::exchange(queuedInkRect_, QRect());
    if (!forced.isEmpty()) {
        changed = (changed | forced) & panelRect();
        lightened = true;
    } else if (!lightened && !queuedInk.isEmpty()
               && queuedInk.adjusted(-inkMargin, -inkMargin, inkMargin, inkMargin).contains(changed)) {
        lastFrame_ = picture;
        if (perfEnabled())
            std::fprintf(stderr, "[perf] ink only %dx%d: no refresh\n", changed.width(), changed.height());
        return;
    }

    const qint64 converting = now();
    writeRect(picture, changed);

    if (typed && quietTyping_ && forced.isEmpty() && area(changed) <= qint64(width_) * height_ / 4) {
        sendUpdate(changed, swtfb::FAST, false);
        if (lightened)
            deferColour(changed, quietCleanupAfterMs);
        else if (cleanupTimer_.isActive())
            cleanupTimer_.start(quietCleanupAfterMs);
        lastFrame_ = picture;
        if (perfEnabled())
            std::fprintf(stderr, "[perf] quiet %dx%d%s\n", changed.width(), changed.height(),
                         lightened ? " (clean-up later)" : "");
        return;
    }

    const bool colourful = panelcolour::isColourful(picture, changed);
    // Greyscale now, colour a little later: the person sees the change at
    // once and the ghosts go soon after.
    const auto deferColourOfChange = [&] {
        sendUpdate(changed, swtfb::CLEAN, true);
        deferColour(changed, cleanupAfterMs);
        lastFrame_ = picture;
        if (perfEnabled())
            std::fprintf(stderr, "[perf] typed %dx%d: render+grab %lld ms, total %lld ms\n", changed.width(),
                         changed.height(), static_cast<long long>(grabbed - started),
                         static_cast<long long>(now() - started));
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
                const QRect inOrder[2] = {parts->first, parts->second};
                for (int i = 0; i < 2; ++i) {
                    sendUpdate(inOrder[i], swtfb::CLEAN, i == 1);
                    if (lightened || panelcolour::isColourful(picture, inOrder[i]))
                        deferColour(inOrder[i], cleanupAfterMs);
                }
                lastFrame_ = picture;
                if (perfEnabled())
                    std::fprintf(stderr, "[perf] typed split %dx%d + %dx%d (was %dx%d): total %lld ms\n",
                                 parts->first.width(), parts->first.height(), parts->second.width(),
                                 parts->second.height(), changed.width(), changed.height(),
                                 static_cast<long long>(now() - started));
                return;
            }
            if (needCleanup) {
                deferColourOfChange();
                return;
            }
        }
    } else if (!lightened) {
        mode = colourful ? swtfb::COLOR : swtfb::CLEAN;
    } else if (colourful || area(changed) > largeChange || since(pressClock_) >= 2000 || !forced.isEmpty()) {
        mode = swtfb::COLOR;
    } else {
        // A small greyscale erase right after touching the screen.
        deferColourOfChange();
        return;
    }

    sendUpdate(changed, mode, true);
    if (perfEnabled())
        std::fprintf(stderr, "[perf] update %dx%d %s: render+grab %lld ms, compare %lld ms, total %lld ms\n",
                     changed.width(), changed.height(), mode == swtfb::COLOR ? "colour" : "quick",
                     static_cast<long long>(grabbed - started), static_cast<long long>(converting - grabbed),
                     static_cast<long long>(now() - started));
    finishFrame(picture);
}

void ClientBridge::pushInk(const QRect &rect, const QImage &image, bool transparent)
{
    if (!available())
        return;
    // The image may be smaller than rect; never read past its end.
    const QRect r = rect & panelRect() & QRect(rect.topLeft(), image.size());
    if (r.isEmpty())
        return;
    const QImage ink = image.convertToFormat(transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);

    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *source = reinterpret_cast<const QRgb *>(ink.constScanLine(y - rect.top()));
        std::uint16_t *target = map_ + std::size_t(y) * width_;
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = source[x - rect.left()];
            if (transparent && qAlpha(pixel) < 128)
                continue;
            if (!inkHasColour_ && panelcolour::isColouredPixel(pixel))
                inkHasColour_ = true;
            target[x] = qToLittleEndian(panelTable_[panelcolour::tableIndex(pixel)]);
        }
    }
    inkRect_ |= r;

    // The next frame comparison must not take this ink for a change.
    if (!lastFrame_.isNull()) {
        QPainter painter(&lastFrame_);
        painter.setClipRect(r);
        if (!transparent)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(rect.topLeft(), ink);
    }
    sendUpdate(r, swtfb::FAST, false);
}

void ClientBridge::setInking(bool on)
{
    if (on) {
        inking_ = true;
        updateTimer_.stop();
        cleanupTimer_.stop();
        inkRect_ = QRect();
        inkHasColour_ = false;
        return;
    }
    inking_ = false;
    inkEndClock_ = now();
    if (inkHasColour_ && !inkRect_.isEmpty())
        pendingCleanup_ |= inkRect_;
    if (!inkRect_.isEmpty())
        queuedInkRect_ |= inkRect_;
    inkRect_ = QRect();
    inkHasColour_ = false;
    if (!pendingCleanup_.isEmpty())
        cleanupTimer_.start(settleDelay_);
    scheduleUpdate(300);
}

void ClientBridge::pushAppFrame(const QImage &image, const QRect &rect)
{
    if (!appDirect_ || !available() || inking_ || lastFrame_.isNull() || image.size() != panelRect().size())
        return;
    const QRect r = (rect.isEmpty() ? panelRect() : rect) & panelRect();
    if (r.isEmpty())
        return;
    useFlatTable_ = appFlat_;
    const QImage copy = image.copy(r).convertToFormat(QImage::Format_RGB32);

    const FrameDiff diff = diffFrames(lastFrame_, r, copy, panelTable_);
    // Holds the shell's own frames back while the app keeps drawing.
    appFrameClock_ = now();
    if (!diff.changed())
        return;
    const bool lightened = diff.lightened;

    const bool recentOpen = since(appOpenClock_) < 4000;
    const QRect change = diff.bounds();
    // A large change or a freshly opened app gets a full white flash soon
    // after, which clears the ghosts fast updates leave.
    if (area(change) > qint64(width_) * height_ * 35 / 100 || recentOpen)
        fullCleanTimer_.start(recentOpen ? 700 : 400);

    const QRect c = change.translated(r.topLeft());
    {
        QPainter painter(&lastFrame_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(c.topLeft(), copy, change);
    }
    writeRect(lastFrame_, c);
    const bool colourful = panelcolour::isColourful(lastFrame_, c);
    const bool recentPress = since(pressClock_) < 2000;

    if (appKeypad_) {
        if (!lightened) {
            sendUpdate(c, swtfb::FAST, false);
            ++keypadCount_;
        } else {
            pendingCleanup_ = QRect();
            cleanupTimer_.stop();
            // After many fast key updates the panel has ghosted too much for
            // a colour refresh of the keys alone.
            if (keypadCount_ < 20)
                sendUpdate(c, swtfb::COLOR, true);
            else
                fullCleanTimer_.start(0);
            keypadCount_ = 0;
        }
    } else if (area(c) <= largeChange && colourful && !lightened) {
        if (recentPress) {
            sendUpdate(c, swtfb::CLEAN, true);
            deferColour(c, cleanupAfterMs);
        } else {
            sendUpdate(c, swtfb::COLOR, true);
        }
    } else {
        sendUpdate(c, lightened || colourful ? swtfb::COLOR : swtfb::CLEAN, true);
    }
    markFirstFrame();
}
