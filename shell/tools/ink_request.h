#pragma once
// The strokes of a writing area in the form the online handwriting reader
// takes: per stroke [xs, ys, ts] with integer coordinates and times.
#include <QJsonArray>
#include <QVariantList>

namespace ink_request {

// strokes: per stroke x0, y0, x1, y1, ... Points are 10 ms apart and a new
// stroke starts 310 ms after the last point of the one before; strokes
// without a whole point are left out and take no time.
QJsonArray strokes(const QVariantList &strokes);

// The nearest integer, halves away from zero; NaN as 0 and values beyond
// the 32-bit range held at its ends.
qint32 coordinate(double value);

}  // namespace ink_request
