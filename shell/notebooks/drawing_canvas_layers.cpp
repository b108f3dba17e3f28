// The layers of the current page as the interface edits them, and the undo
// history. Changes of the layer structure are not undoable: they empty both
// histories, whose steps name layers by index.
#include <QDateTime>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>

#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/page_render.h"

using namespace notebook;

namespace {

constexpr int kMostLayers = 6;
// The 61st step pushes out the oldest, whose op stays in the layer but can no longer be undone.
constexpr int kUndoDepth = 60;

// Replaces the pixels, alpha included. Blended the default way, the transparent pixels of the old
// picture would leave a stroke standing where undo has to remove it.
void putPixels(QImage &raster, const QPoint &at, const QImage &pixels)
{
    QPainter painter(&raster);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, pixels);
}

}  // namespace

QVariantList DrawingCanvas::layers() const
{
    QVariantList list;
    for (const PageLayer &pageLayer : current.layers)
        list.append(QVariantMap{{QStringLiteral("name"), pageLayer.name},
                                {QStringLiteral("visible"), pageLayer.visible},
                                {QStringLiteral("opacity"), pageLayer.opacity},
                                {QStringLiteral("ops"), int(pageLayer.ops.size())}});
    return list;
}

void DrawingCanvas::setCurrentLayer(int i)
{
    if (!validLayer(i) || i == layer)
        return;
    commitSelection();
    layer = i;
    emit layersChanged();
}

void DrawingCanvas::clearHistories()
{
    undoSteps.clear();
    redoSteps.clear();
}

// Last step of deleting, moving, clearing and merging. The histories are emptied before markDirty
// sends historyChanged, so a listener that asks then finds nothing to undo.
void DrawingCanvas::markLayersChanged(bool cleanRefresh)
{
    stopReplay();
    clearHistories();
    markDirty();
    emit layersChanged();
    redrawAll();
    if (cleanRefresh)
        emit needsCleanRefresh();
}

void DrawingCanvas::addLayer()
{
    if (!hasPage())
        return;
    if (current.layers.size() >= kMostLayers) {
        emit message(tr("Six layers at most"));
        return;
    }
    commitSelection();
    stopReplay();
    auto taken = [this](const QString &name) {
        return std::any_of(current.layers.cbegin(), current.layers.cend(),
                           [&](const PageLayer &l) { return l.name == name; });
    };
    // The search starts past the number of layers, so gaps are not filled: with Layer 1 and Layer
    // 3 it starts at 3, finds that taken and settles on 4.
    int k = int(current.layers.size()) + 1;
    while (taken(QStringLiteral("Layer %1").arg(k)))
        ++k;
    PageLayer added;
    added.name = QStringLiteral("Layer %1").arg(k);
    added.image = blankLayerImage(current.size);
    current.layers.insert(layer + 1, added);
    ++layer;
    clearHistories();
    markDirty();
    emit layersChanged();
}

void DrawingCanvas::deleteLayer(int i)
{
    if (!validLayer(i))
        return;
    cancelSelection();
    current.layers.removeAt(i);
    if (current.layers.isEmpty()) {
        PageLayer fresh;
        fresh.name = QStringLiteral("Layer 1");
        fresh.image = blankLayerImage(current.size);
        current.layers.append(fresh);
    }
    // Keeps the same layer current when a lower one goes: current 2, delete 0, now 1. Deleting the
    // current layer selects the one below; at layer 0 that gives -1, which the clamp turns into 0.
    if (layer >= i)
        --layer;
    layer = std::clamp(layer, 0, int(current.layers.size()) - 1);
    markLayersChanged(true);
}

// Swaps two layers without shifting those between: in a, b, c, moving 0 by 2 gives c, b, a. The
// current index follows its layer, whichever side of the swap it was on.
void DrawingCanvas::moveLayer(int i, int by)
{
    const int j = i + by;
    if (!validLayer(i) || !validLayer(j))
        return;
    current.layers.swapItemsAt(i, j);
    if (layer == i)
        layer = j;
    else if (layer == j)
        layer = i;
    markLayersChanged(true);
}

void DrawingCanvas::setLayerVisible(int i, bool on)
{
    if (!validLayer(i))
        return;
    current.layers[i].visible = on;
    // The indices stay the same here, so the undo steps remain valid and the histories are kept.
    markDirtyQuietly();
    emit layersChanged();
    redrawAll();
    emit needsCleanRefresh();
}

void DrawingCanvas::setLayerOpacity(int i, double o)
{
    if (!validLayer(i))
        return;
    // Not the plain clamp: a NaN must end at the floor, not reach the file.
    current.layers[i].opacity = o > 1 ? 1.0f : (o > 0.05 ? float(o) : 0.05f);
    markDirtyQuietly();
    emit layersChanged();
    redrawAll();
}

void DrawingCanvas::clearLayer(int i)
{
    if (!validLayer(i))
        return;
    cancelSelection();
    current.layers[i].ops.clear();
    current.layers[i].image = blankLayerImage(current.size);
    markLayersChanged(true);
}

// Turns the upper layer into one Picture op at the end of the layer below, so its separate ops are
// gone afterwards. Layer 0 has nothing below it and is refused.
void DrawingCanvas::mergeDown(int i)
{
    if (i <= 0 || i >= current.layers.size())
        return;
    commitSelection();
    const PageLayer &upper = current.layers.at(i);
    PageOp merged;
    merged.kind = PageOp::Picture;
    merged.n = current.seq++;
    merged.image = upper.image;
    // A hidden layer is merged at opacity 0: the page looks the same, and the picture is still
    // kept among the ops.
    merged.opacity = upper.visible ? upper.opacity : 0.0f;
    merged.asset = QStringLiteral("merged-%1-%2.png").arg(QDateTime::currentMSecsSinceEpoch()).arg(merged.n);
    PageLayer &lower = current.layers[i - 1];
    drawOp(lower.image, merged);
    lower.ops.append(merged);
    current.layers.removeAt(i);
    layer = i - 1;
    markLayersChanged(false);
}

void DrawingCanvas::pushUndoStep(UndoStep step)
{
    undoSteps.append(std::move(step));
    while (undoSteps.size() > kUndoDepth)
        undoSteps.removeFirst();
    redoSteps.clear();
    markDirty();
}

void DrawingCanvas::undoOne()
{
    if (undoSteps.isEmpty() || penDown)
        return;
    UndoStep step = undoSteps.takeLast();
    if (!validLayer(step.layer)) {
        emit historyChanged();
        return;
    }
    PageLayer &target = current.layers[step.layer];
    // The pixels redo needs are taken now, before the old ones cover them. redoOne drops them
    // again, so a step it puts back carries just the before image.
    step.after = target.image.copy(step.rect);
    putPixels(target.image, step.rect.topLeft(), step.before);
    // The op is found by its number, not by its position; the search starts at the newest.
    for (qsizetype k = target.ops.size() - 1; k >= 0; --k) {
        if (target.ops.at(k).n == step.op.n) {
            target.ops.removeAt(k);
            break;
        }
    }
    const QRect changed = step.rect;
    redoSteps.append(std::move(step));
    recompose(changed);
    markDirtyQuietly();
    emit historyChanged();
}

void DrawingCanvas::redoOne()
{
    if (redoSteps.isEmpty() || penDown)
        return;
    UndoStep step = redoSteps.takeLast();
    if (!validLayer(step.layer)) {
        emit historyChanged();
        return;
    }
    PageLayer &target = current.layers[step.layer];
    putPixels(target.image, step.rect.topLeft(), step.after);
    target.ops.append(step.op);
    step.after = QImage();
    const QRect changed = step.rect;
    undoSteps.append(std::move(step));
    recompose(changed);
    markDirtyQuietly();
    emit historyChanged();
}

void DrawingCanvas::undo()
{
    if (penDown)
        return;
    cancelSelection();
    if (undoSteps.isEmpty())
        return;
    const int group = undoSteps.last().group;
    undoOne();
    // Steps that share a nonzero group are undone as one, while a step of group 0 stands alone.
    // With groups 4, 5, 5 one call takes back both 5s. undoOne removes a step even when its layer
    // index is invalid, so the loop ends.
    while (group != 0 && !undoSteps.isEmpty() && undoSteps.last().group == group)
        undoOne();
}

void DrawingCanvas::redo()
{
    if (penDown)
        return;
    cancelSelection();
    if (redoSteps.isEmpty())
        return;
    const int group = redoSteps.last().group;
    redoOne();
    // undo stacked the group newest first, so taking from the end redoes it in the order it was
    // drawn.
    while (group != 0 && !redoSteps.isEmpty() && redoSteps.last().group == group)
        redoOne();
}
