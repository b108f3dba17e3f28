#pragma once
// How the canvas reads the pen: the pressure a sample draws with, and whether
// a finished stroke was a scribble meant to scratch out what lies under it.
#include <QList>
#include <QSize>
#include <QString>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

struct PenSample {
    double pressure = 1;  // 0..1, as the pen reports it
    double tiltX = 0;     // -1..1
    double tiltY = 0;
    bool finger = false;
};

// Pressure curves: 0 soft, 1 linear, 2 firm.
struct PressureRules {
    int curve = 1;
    bool tiltShade = true;  // a tilted pencil shades wider
};

// At least 0.02 (a feather touch still leaves a mark), at most 1; a finger
// draws at full pressure.
float strokePressure(const PenSample &sample, const PressureRules &rules, const QString &brush);

// Back and forth along one axis more than four times, each run longer than
// a quarter of the extent, over a path at least 4.5 extents long; strokes of
// 13 points or fewer, smaller than 20 pixels or larger than half the page
// never are.
bool isScratch(const QList<InkPoint> &points, QSize pageSize);

}  // namespace notebook
