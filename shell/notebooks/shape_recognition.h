#pragma once
// Turning a hand-drawn stroke into a clean line, polyline, triangle,
// rectangle, polygon, circle or ellipse.
#include <QList>
#include <QPointF>
#include <QString>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

// out receives the shape's points (closed shapes end where they start), all
// at the stroke's average pressure, and stays empty when the stroke is no
// shape. kind, when given, is emptied and then set to "line", "lines",
// "triangle", "rectangle", "polygon", "circle" or "ellipse"; circles are only
// told apart from ellipses when kind is asked for.
void recogniseShape(const QList<InkPoint> &points, QString *kind, QList<InkPoint> &out);

// Appends, in increasing order, the indices strictly between start and end
// that a Ramer-Douglas-Peucker simplification with tolerance epsilon keeps.
void simplifyPolyline(const QList<QPointF> &points, int start, int end, double epsilon, QList<int> &indices);
double distanceToSegment(QPointF p, QPointF a, QPointF b);
// A point every 4 pixels along the polyline (back to its start when closed).
QList<InkPoint> polylineToInk(const QList<QPointF> &points, bool closed, float pressure);

}  // namespace notebook
