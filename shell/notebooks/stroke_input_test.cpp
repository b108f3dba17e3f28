// The pressure law of a pen sample and the scribble test of scratch-out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/notebooks/stroke_input.h"

namespace {

using namespace notebook;

// One row of the pressure table; the name is printed when its row fails.
struct PressureCase {
    const char *name;
    PenSample sample;
    PressureRules rules;
    const char *brush;
    float expected;
};

TEST(StrokePressure, FollowsTheCurveTiltAndLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The soft row is 0.25^0.6 = 0.4353, the firm row 0.25^1.6 = 0.1088. Tilts of 0.36 and 0.48
    // combine to hypot 0.6, hence the same 0.775 as a single tilt of 0.6. Pressure 0.9 at tilt
    // 1.41 comes to about 3 and is cut back to 1.
    const PressureCase cases[] = {
        {"linear", {0.25, 0, 0, false}, {1, true}, "ink", 0.25f},
        {"soft", {0.25, 0, 0, false}, {0, true}, "ink", 0.4353f},
        {"firm", {0.25, 0, 0, false}, {2, true}, "ink", 0.1088f},
        {"unknown curve is linear", {0.25, 0, 0, false}, {7, true}, "ink", 0.25f},
        {"no pressure still marks", {0, 0, 0, false}, {1, true}, "ink", 0.02f},
        {"tilted pencil shades", {0.5, 0.6, 0, false}, {1, true}, "pencil", 0.775f},
        {"tilt split over both axes", {0.5, 0.36, 0.48, false}, {1, true}, "pencil", 0.775f},
        {"tilt shading off", {0.5, 0.6, 0, false}, {1, false}, "pencil", 0.5f},
        {"tilt only shades the pencil", {0.5, 0.6, 0, false}, {1, true}, "ink", 0.5f},
        {"shading stops at full", {0.9, 1, 1, false}, {1, true}, "pencil", 1.0f},
        {"above full is full", {1.7, 0, 0, false}, {1, true}, "ink", 1.0f},
        {"finger is full", {0.1, 0, 0, true}, {2, true}, "ink", 1.0f},
        {"device nonsense", {nan, 0, 0, false}, {1, true}, "ink", 0.02f},
    };
    // The powers are given to four decimals, so the tolerance has to cover their rounding.
    for (const PressureCase &c : cases)
        EXPECT_NEAR(strokePressure(c.sample, c.rules, c.brush), c.expected, 5e-4) << c.name;
}

// A zigzag of count points across width pixels, reversing every step.
QList<InkPoint> zigzag(int count, double width, QPointF at = {100, 100})
{
    // Even points lie on the left edge and odd ones on the right, so count points make count - 2
    // turns. The climb of half a pixel per point stays below the widths used here, which keeps x
    // the longer axis.
    QList<InkPoint> points;
    for (int i = 0; i < count; ++i)
        points.append({float(at.x() + (i % 2 ? width : 0)), float(at.y() + i * 0.5), 1});
    return points;
}

struct ScratchCase {
    const char *name;
    QList<InkPoint> points;
    bool scratch;
};

TEST(IsScratch, TellsScribblesFromStrokes)
{
    // Its extent of 195 pixels is within the size limits, so it is the lack of turns that rejects
    // it.
    QList<InkPoint> straight;
    for (int i = 0; i < 40; ++i)
        straight.append({float(100 + i * 5), 100, 1});
    QList<InkPoint> shortRuns = zigzag(30, 100);  // long zigzag with tiny wiggles at the end
    QList<InkPoint> wiggle;
    for (int i = 0; i < 30; ++i)
        wiggle.append({float(100 + i * 4 + (i % 2 ? 3 : 0)), 100, 1});  // reversals shorter than E/4
    // 14 points give 12 turns over about 1300 pixels, where 4.5 extents ask for 450. The 13-point
    // zigzag would pass those tests as well and fails on its count alone.
    const ScratchCase cases[] = {
        {"14 points back and forth", zigzag(14, 100), true},
        {"13 points never", zigzag(13, 100), false},
        {"too small", zigzag(20, 15), false},
        {"larger than half the page", zigzag(20, 600), false},
        {"a straight line", straight, false},
        {"wiggles too short to count", wiggle, false},
        {"vertical scribble", [] {
             // The box is about 4.5 by 120 pixels, so the runs are measured along y.
             QList<InkPoint> p;
             for (int i = 0; i < 16; ++i)
                 p.append({float(100 + i * 0.3), float(100 + (i % 2 ? 120 : 0)), 1});
             return p;
         }(), true},
    };
    // Half of this page is 500 pixels, which the zigzag 600 wide exceeds.
    for (const ScratchCase &c : cases)
        EXPECT_EQ(isScratch(c.points, QSize(1000, 1000)), c.scratch) << c.name;
}

}  // namespace
