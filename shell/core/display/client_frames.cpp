// How the display client carries out the refresh policy's decisions for
// frames of the shell's window, pen ink and app screens: the pixels go into
// the shared framebuffer first, then the requests to the bridge.
#include "shell/core/display/client_bridge.h"

#include <QPainter>
#include <QtEndian>

#include <cstdio>

#include "common/monotonic_clock.h"
#include "panel/swtfb_wire.h"
#include "shell/core/display/frame_diff.h"

// grabPicture() reads window_ without checking it when no grab function is set, so this must hold
// before a frame is asked for without a picture.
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

void ClientBridge::markFirstFrame()
{
    // The flag is set before the signal goes out, so a slot that leads back here finds it set and
    // the signal is not sent twice.
    if (!firstFrameSent_) {
        firstFrameSent_ = true;
        emit firstFrameShown();
    }
}

void ClientBridge::frame(const QRect &forced, const QImage *given)
{
    if (!available() || policy_.inking() || lastFrame_.isNull())
        return;
    // Taken after the check above, so a frame refused there leaves the typed mark alone for the
    // next one.
    const bool typed = policy_.takeTyped();
    const qint64 started = now();

    QImage picture = given ? *given : grabPicture();
    if (picture.isNull())
        return;
    const qint64 grabbed = now();
    // In place when the picture is ours alone (a fresh grab): no second full-frame buffer.
    picture.convertTo(QImage::Format_RGB32);
    // The comparison goes row by row against lastFrame_, so both must have the same size. A grab
    // of 300x250 for a panel of 600x500 turns each pixel into a 2x2 block.
    if (picture.size() != lastFrame_.size())
        picture = picture.scaled(lastFrame_.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);

    // Unless the frame may leave the framebuffer as it is, the change goes
    // into it while the comparison has its rows in the cache.
    std::uint16_t *map = policy_.mayEndInkOnly(forced) ? nullptr : pixels();
    // The table given here decides what is written. The comparison itself gets panelTable_ either
    // way, so flat output does not alter what counts as a change.
    PanelOutput output{useFlatTable_ ? &flatTable_ : &panelTable_, map, settings_.panel.width(), {}, {}};
    const FrameDiff diff = map ? diffFrames(lastFrame_, panelRect(), picture, panelTable_, output)
                               : diffFrames(lastFrame_, panelRect(), picture, panelTable_);
    const FrameDecision decision = policy_.frame(diff, picture, forced, typed, now());
    const qint64 converting = now();
    // With a map the comparison has already written changed pixels, and output carries over what
    // it did, so the rest of the rectangle is filled in. Without one the rectangle is written
    // whole, except for an ink-only ending, which must leave the pushed ink standing.
    if (map && !decision.changed.isEmpty())
        writeRemainder(picture, decision.changed, output);
    else if (decision.ending != FrameDecision::Ending::InkOnly)
        writeRect(picture, decision.changed);
    send(decision.requests);
    apply(decision.cleanup);
    // Replaced for every ending, even when nothing was sent: from here on the picture counts as
    // shown, and the next frame is compared with it.
    lastFrame_ = picture;
    if (settings_.perf)
        tracePerf(decision, started, grabbed, converting);
    if (decision.firstFrame)
        markFirstFrame();
}

void ClientBridge::tracePerf(const FrameDecision &decision, qint64 started, qint64 grabbed, qint64 converting) const
{
    const QRect &changed = decision.changed;
    // The cast makes the argument match %lld where qint64 is another type of the same width.
    const auto ms = [](qint64 value) { return static_cast<long long>(value); };
    switch (decision.ending) {
    case FrameDecision::Ending::Unchanged:
        break;
    case FrameDecision::Ending::InkOnly:
        std::fprintf(stderr, "[perf] ink only %dx%d: no refresh\n", changed.width(), changed.height());
        break;
    case FrameDecision::Ending::Quiet:
        std::fprintf(stderr, "[perf] quiet %dx%d%s\n", changed.width(), changed.height(),
                     decision.cleanup.command == CleanupTimer::Start ? " (clean-up later)" : "");
        break;
    // This ending must come with two requests, and General below with at least one, as they are
    // indexed unchecked.
    case FrameDecision::Ending::Split: {
        const QRect &top = decision.requests[0].rect, &bottom = decision.requests[1].rect;
        std::fprintf(stderr, "[perf] typed split %dx%d + %dx%d (was %dx%d): total %lld ms\n", top.width(),
                     top.height(), bottom.width(), bottom.height(), changed.width(), changed.height(),
                     ms(now() - started));
        break;
    }
    case FrameDecision::Ending::Deferred:
        std::fprintf(stderr, "[perf] typed %dx%d: render+grab %lld ms, total %lld ms\n", changed.width(),
                     changed.height(), ms(grabbed - started), ms(now() - started));
        break;
    case FrameDecision::Ending::General:
        std::fprintf(stderr, "[perf] update %dx%d %s: render+grab %lld ms, compare %lld ms, total %lld ms\n",
                     changed.width(), changed.height(),
                     decision.requests[0].mode == swtfb::COLOR ? "colour" : "quick", ms(grabbed - started),
                     ms(converting - grabbed), ms(now() - started));
        break;
    }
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

    bool coloured = false;
    std::uint16_t *map = pixels();
    if (!map)
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Offsets count from rect, not from the clipped r, because the image's corner belongs to
        // rect's corner. With rect.left() at -3, r starts at 0 and reading starts at column 3.
        const QRgb *source = reinterpret_cast<const QRgb *>(ink.constScanLine(y - rect.top()));
        std::uint16_t *target = map + std::size_t(y) * settings_.panel.width();
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb pixel = source[x - rect.left()];
            // The panel gets no blending: alpha 127 leaves the pixel as it is, alpha 128 writes
            // the ink's colour in full.
            if (transparent && qAlpha(pixel) < 128)
                continue;
            coloured = coloured || panelcolour::isColouredPixel(pixel);
            target[x] = qToLittleEndian(panelTable_[panelcolour::tableIndex(pixel)]);
        }
    }
    policy_.noteInk(r, coloured);

    // The next frame comparison must not take this ink for a change.
    if (!lastFrame_.isNull()) {
        QPainter painter(&lastFrame_);
        painter.setClipRect(r);
        // Source mode would copy clear pixels over the picture, so transparent ink keeps the
        // default source-over mode.
        if (!transparent)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(rect.topLeft(), ink);
    }
    // Sent last, when the framebuffer holds the ink and lastFrame_ agrees with it.
    sendUpdate(r, swtfb::FAST, false);
}

void ClientBridge::setInking(bool on)
{
    if (on) {
        // No frame and no clean-up interrupt a stroke.
        policy_.penDown();
        updateTimer_.stop();
        cleanupTimer_.stop();
        return;
    }
    // A delay comes back only if the policy has something to clean up; otherwise the timer stays
    // stopped.
    if (const std::optional<int> settle = policy_.penUp(now()))
        cleanupTimer_.start(*settle);
    // frame() refuses to run while inking, so changes made during the stroke need a frame asked
    // for now.
    scheduleUpdate(300);
}

void ClientBridge::pushAppFrame(const QImage &image, const QRect &rect)
{
    if (!appDirect_ || !available() || policy_.inking() || lastFrame_.isNull() || image.size() != panelRect().size())
        return;
    // An empty rectangle stands for the whole panel.
    const QRect r = (rect.isEmpty() ? panelRect() : rect) & panelRect();
    if (r.isEmpty())
        return;
    // Must be set before the pixels are converted below. frame() reads the same flag.
    useFlatTable_ = appFlat_;
    const QImage copy = image.copy(r).convertToFormat(QImage::Format_RGB32);

    const FrameDiff diff = diffFrames(lastFrame_, r, copy, panelTable_);
    // Noted before the unchanged case returns, so an app that repeats the same picture still
    // counts as active.
    policy_.noteAppFrame(now());
    if (!diff.changed())
        return;

    // The bounds count from the corner of copy, not of the panel. With r at 30,40 a change at 5,0
    // lies at 35,40 on the panel, hence the translation.
    const QRect change = diff.bounds();
    const QRect c = change.translated(r.topLeft());
    {
        // The inner block ends the painter before lastFrame_ is read again below.
        QPainter painter(&lastFrame_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(c.topLeft(), copy, change);
    }
    writeRect(lastFrame_, c);
    const AppFrameDecision decision = policy_.appFrame(c, diff.lightened, panelcolour::isColourful(lastFrame_, c), now());
    // This asks whether a delay is present, not whether it is above zero: a delay of 0 starts the
    // timer too.
    if (decision.fullCleanInMs)
        fullCleanTimer_.start(*decision.fullCleanInMs);
    send(decision.requests);
    apply(decision.cleanup);
    markFirstFrame();
}
