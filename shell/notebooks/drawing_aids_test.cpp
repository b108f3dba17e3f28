// The ruler's capture and the perspective aid's choice of direction.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "shell/notebooks/drawing_aids.h"

namespace {

using namespace notebook;

// With item pixels of 1 the capture ends 150 from the centre line, so 149 is caught and 151 is
// not. At 2 it extends to 45 + 45 + 120 = 210, which lets 151 in.
TEST(RulerCapture, StrokesNearAnEdgeFollowItJustOutside)
{
    // Half the length is 630, and 40 more are allowed beyond each end, so the end cases at 669 and
    // 671 sit on either side of the limit.
    const Ruler ruler{{700, 1000}, 0, 1400 * 0.9};
    struct Case {
        const char *what;
        QPointF start;
        double itemPixel;
        bool captured;
        double lineY;
    } cases[] = {
        {"50 below the centre line", {700, 1050}, 1, true, 1000 + 45 + 3},
        {"50 above", {700, 950}, 1, true, 1000 - 45 - 3},
        {"on the ruler itself", {700, 1010}, 1, true, 1000 + 45 + 3},
        {"200 away", {700, 1200}, 1, false, 0},
        {"149 away, zoomed out", {700, 1149}, 1.0, true, 1048},
        {"151 away", {700, 1151}, 1.0, false, 0},
        {"151 away with larger item pixels", {700, 1151}, 2.0, true, 1048},
        {"past the end", {700 + 630 + 41, 1050}, 1, false, 0},
        {"near the end", {700 + 630 + 39, 1050}, 1, true, 1048},
    };
    for (const Case &c : cases) {
        const auto lock = rulerCapture(ruler, c.start, c.itemPixel, 6);
        ASSERT_EQ(lock.has_value(), c.captured) << c.what;
        if (!lock)
            continue;
        EXPECT_NEAR(lock->origin.y(), c.lineY, 1e-9) << c.what;
        EXPECT_NEAR(lock->dir.x(), 1, 1e-9) << c.what;
        // A point far from the ruler keeps its position along the line and takes on the line's y.
        const QPointF p = projectOnLine({123, 4567}, *lock);
        EXPECT_NEAR(p.x(), 123, 1e-9) << c.what;
        EXPECT_NEAR(p.y(), c.lineY, 1e-9) << c.what;
    }
}

TEST(RulerCapture, ATurnedRulerLocksAlongItsDirection)
{
    const double a = std::numbers::pi / 4;
    const Ruler ruler{{500, 500}, a, 900};
    const QPointF across(-std::sin(a), std::cos(a));
    // 60 along the normal is on the positive side, so the lock lies at the edge plus half the
    // stroke's width: 45 + 4 / 2.
    const auto lock = rulerCapture(ruler, QPointF(500, 500) + 60 * across, 1, 4);
    ASSERT_TRUE(lock);
    EXPECT_NEAR(lock->dir.x(), std::cos(a), 1e-9);
    EXPECT_NEAR(lock->dir.y(), std::sin(a), 1e-9);
    // Every projected point lies 47 from the centre line, along the ruler.
    for (QPointF p : {QPointF(0, 0), QPointF(800, 200), QPointF(530, 560)}) {
        const QPointF d = projectOnLine(p, *lock) - QPointF(500, 500);
        EXPECT_NEAR(-std::sin(a) * d.x() + std::cos(a) * d.y(), 47, 1e-9);
    }
}

TEST(Perspective, StrokesTakeTheClosestDirection)
{
    const QPointF v1(700, 800);
    // Left at the origin because mode 1 doesn't look at the second vanishing point.
    const QPointF v2;
    const double off = 5 * std::numbers::pi / 180;
    struct Case {
        const char *what;
        int mode;
        QPointF first, p;
        QPointF expected;
    } cases[] = {
        {"nearly horizontal, one point", 1, {100, 1800}, {100 + 100 * std::cos(off), 1800 - 100 * std::sin(off)}, {1, 0}},
        {"nearly vertical", 1, {100, 1800}, {103, 1700}, {0, 1}},
        {"downwards counts as vertical", 1, {100, 1800}, {100, 1900}, {0, 1}},
        {"towards the point", 1, {100, 1800}, {160, 1720}, QPointF(600, -1000) / std::hypot(600, 1000)},
    };
    for (const Case &c : cases) {
        // The result has the candidate's sign, not the stroke's: the nearly vertical stroke runs
        // upwards and still yields (0, 1).
        const QPointF d = perspectiveDirection(c.first, c.p, c.mode, v1, v2);
        EXPECT_NEAR(d.x(), c.expected.x(), 1e-9) << c.what;
        EXPECT_NEAR(d.y(), c.expected.y(), 1e-9) << c.what;
    }
}

// The start lies midway between the vanishing points, so the two slanted directions mirror each
// other.
TEST(Perspective, TwoPointsFollowTheNearerVanishingPoint)
{
    const QPointF v1(84, 800);
    const QPointF v2(1316, 800);
    const QPointF first(700, 1800);
    const QPointF toV1 = (v1 - first) / std::hypot(v1.x() - first.x(), v1.y() - first.y());
    const QPointF toV2 = (v2 - first) / std::hypot(v2.x() - first.x(), v2.y() - first.y());
    // Exact equality works because the chosen candidate is returned unchanged and was computed the
    // same way as here. The 3 pixels of drift are too little to change the choice.
    EXPECT_EQ(perspectiveDirection(first, first + 50 * toV1 + QPointF(0, 3), 2, v1, v2), toV1);
    // Moving away from a vanishing point still follows its line.
    EXPECT_EQ(perspectiveDirection(first, first - 50 * toV2, 2, v1, v2), toV2);
    // Horizontal is no candidate with two points: a level stroke takes the
    // nearer of the two slanted directions.
    const QPointF level = perspectiveDirection(first, first + QPointF(100, 0), 2, v1, v2);
    // Both directions are about 58 degrees off level, closer than the vertical at 90. They tie, so
    // rounding may settle it and either is accepted.
    EXPECT_TRUE(level == toV1 || level == toV2);
    // The same level stroke with one vanishing point gets the horizontal back as a candidate.
    EXPECT_EQ(perspectiveDirection(first, first + QPointF(100, 0), 1, v1, v2), QPointF(1, 0));
    // A vanishing point under the stroke's start is no direction.
    EXPECT_EQ(perspectiveDirection(v1, v1 + QPointF(100, 2), 1, v1, v2), QPointF(1, 0));
}

}  // namespace
