// Replay: the current page's ops drawn again in the order they were made, a
// few per tick on empty layers, so that any page plays in about twenty
// seconds; a moment after the last op the page shows as usual again.
#include <algorithm>
#include <tuple>

#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/page_render.h"

using namespace notebook;

namespace {

constexpr int kTicksPerReplay = 130;
constexpr int kHoldFinishedMs = 1500;

}  // namespace

double DrawingCanvas::replayProgress() const
{
    return replayOrder.isEmpty() ? 0.0 : double(replayPos) / double(replayOrder.size());
}

void DrawingCanvas::startReplay()
{
    if (penDown)
        return;
    commitSelection();
    std::vector<std::tuple<qint32, qint32, qint32>> ops;
    for (int li = 0; li < current.layers.size(); ++li)
        for (int oi = 0; oi < current.layers.at(li).ops.size(); ++oi)
            ops.emplace_back(current.layers.at(li).ops.at(oi).n, li, oi);
    std::stable_sort(ops.begin(), ops.end(),
                     [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
    replayOrder.clear();
    for (const auto &[n, li, oi] : ops)
        replayOrder.append({li, oi});
    if (replayOrder.isEmpty()) {
        emit message(tr("Nothing drawn on this page yet"));
        return;
    }
    replayLayers.clear();
    for (int li = 0; li < current.layers.size(); ++li)
        replayLayers.append(blankLayerImage(current.size));
    replaying_ = true;
    replayPos = 0;
    replayTimer.start();
    emit replayChanged();
    redrawAll();
    emit needsCleanRefresh();
}

void DrawingCanvas::replayTick()
{
    // Undo, layer changes and clearing may change the page under a running
    // replay: its recorded places are only trusted while the layers stay.
    if (!replaying_)
        return;
    if (replayLayers.size() != current.layers.size()) {
        stopReplay();
        return;
    }
    const qint32 perTick = std::max<qint32>(qint32(replayOrder.size() / kTicksPerReplay), 1);
    QRectF area;
    for (qint32 drawn = 0; replayPos < replayOrder.size() && drawn < perTick; ++drawn) {
        const auto [li, oi] = replayOrder.at(replayPos++);
        if (li < 0 || li >= current.layers.size() || oi < 0 || oi >= current.layers.at(li).ops.size())
            continue;
        const PageOp &op = current.layers.at(li).ops.at(oi);
        drawOp(replayLayers[li], op);
        area |= opBounds(op, current.size);
    }
    recompose(area);
    emit replayChanged();
    if (replayPos >= replayOrder.size()) {
        replayTimer.stop();
        QTimer::singleShot(kHoldFinishedMs, this, &DrawingCanvas::replayEndCheck);
    }
}

void DrawingCanvas::replayEndCheck()
{
    if (replaying_ && !replayTimer.isActive())
        stopReplay();
}

void DrawingCanvas::stopReplay()
{
    if (!replaying_)
        return;
    replayTimer.stop();
    replaying_ = false;
    replayLayers.clear();
    emit replayChanged();
    redrawAll();
    emit needsCleanRefresh();
}
