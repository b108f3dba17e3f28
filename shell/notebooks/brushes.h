#pragma once
// What each brush is: its width as a function of pressure, how it paints one
// segment of a stroke, and how a whole stroke is composited onto a layer. The
// canvas paints live strokes segment by segment with exactly this code, so a
// stroke replayed from its page file looks the same as when it was drawn.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

double brushWidth(const QString &brush, float size, float pressure);
// Whether the brush paints its segments into a buffer of their own, laid onto
// the layer once, so its overlapping segments don't darken each other.
bool usesStrokeBuffer(const QString &brush);
QPainter::CompositionMode brushComposition(const QString &brush);

// Paints segment i of the stroke (from point i - 1 to point i; for i = 0 the
// start dot) once per symmetry copy at the painter's opacity. The painter's
// transform is left as it was found.
void drawStrokeSegment(QPainter &painter, const PageOp &op, int i);
void drawStroke(QPainter &painter, const PageOp &op);

// Stamps dab centred at evenly spaced points after from up to and including
// to; from itself gets none, so consecutive segments don't stamp their shared
// point twice.
void stampDabs(QPainter &painter, QPointF from, QPointF to, const QImage &dab, double spacing);

// Shared, process-wide images of the textured brushes (GUI thread only).
QImage pencilTexture(const QColor &colour);
QImage softDab(const QColor &colour, int diameter, int alpha);

}  // namespace notebook
