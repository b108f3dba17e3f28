#pragma once
// The figures of the shape tool, dragged out between two page points.
#include <QList>
#include <QPointF>
#include <QString>

namespace notebook {

struct ShapeOutline {
    QList<QPointF> points;  // dense: no two neighbours more than 12 pixels apart
    bool closed = true;     // false for "line" and "arrow"
};

// kind: "rect", "square", "line", "arrow", "circle", "ellipse", "triangle",
// "diamond", "star", "hexagon"; anything else is a rectangle. Squares and
// circles take the larger side of the box towards the end point.
ShapeOutline buildShape(const QString &kind, QPointF start, QPointF end);

// The length of an arrow's head for a shaft of the length.
double arrowHeadLength(double shaft);

}  // namespace notebook
