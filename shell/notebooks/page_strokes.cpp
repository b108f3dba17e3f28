/*
 * Replays each visible layer's ops in order over a list of runs: a pen stroke adds a run, an
 * eraser stroke has cut split the runs gathered so far. The runs start empty for each layer, which
 * keeps an eraser from reaching another layer's strokes.
 */
#include "shell/notebooks/page_strokes.h"

#include <cmath>

#include "shell/notebooks/brushes.h"

namespace notebook {

namespace {

using Run = QList<InkPoint>;

bool isEraser(const PageOp &op)
{
    return op.brush.contains(QLatin1String("eraser"), Qt::CaseInsensitive);
}

bool erasedBy(const InkPoint &point, const PageOp &eraser)
{
    for (const InkPoint &e : eraser.points) {
        // Reach is half the eraser's width at this point's own pressure plus 2 pixels, so a light
        // touch may erase a narrower band than a firm one.
        const double reach = brushWidth(QStringLiteral("eraser"), eraser.size, e.pressure) / 2 + 2;
        if (std::hypot(point.x - e.x, point.y - e.y) <= reach)
            return true;
    }
    return false;
}

QList<Run> cut(const QList<Run> &runs, const PageOp &eraser)
{
    QList<Run> kept;
    for (const Run &run : runs) {
        Run piece;
        // Runs at an erased point and once more at the run's end. Several erased points in a row
        // close an empty piece, which the size check drops.
        auto close = [&] {
            if (piece.size() > 1)
                kept.append(piece);
            piece.clear();
        };
        for (const InkPoint &point : run) {
            if (erasedBy(point, eraser))
                close();
            else
                piece.append(point);
        }
        close();
    }
    return kept;
}

}  // namespace

QVariantList pageStrokes(const NotebookPage &page)
{
    QVariantList strokes;
    for (const PageLayer &layer : page.layers) {
        if (!layer.visible)
            continue;
        QList<Run> runs;
        for (const PageOp &op : layer.ops) {
            if (op.kind != PageOp::Stroke || op.points.isEmpty())
                continue;
            if (isEraser(op))
                runs = cut(runs, op);
            else
                runs.append(op.points);
        }
        for (const Run &run : std::as_const(runs)) {
            QVariantList flat;
            flat.reserve(run.size() * 2);
            for (const InkPoint &point : run)
                flat << double(point.x) << double(point.y);
            strokes.append(QVariant(flat));
        }
    }
    return strokes;
}

}  // namespace notebook
