#pragma once
// The transforms that turn one stroke into its symmetric copies.
#include <QList>
#include <QPointF>
#include <QTransform>

namespace notebook {

// Identity first, then: 1 mirror left-right, 2 mirror top-bottom, 3 both
// mirrors and the half turn, 4, 6, 8 rotations by k * 360 / mode degrees
// (clockwise on the y-down page) about the centre; other modes add nothing.
QList<QTransform> symmetryTransforms(quint32 mode, QPointF centre);

}  // namespace notebook
