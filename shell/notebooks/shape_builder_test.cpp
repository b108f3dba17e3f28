// The shape tool's figures: their boxes, closure, corners and density.
#include <gtest/gtest.h>

#include <QPolygonF>

#include <cmath>

#include "shell/notebooks/shape_builder.h"

namespace {

using namespace notebook;

// The box is taken from the points alone, so it shows where the figure really reaches and not what
// was dragged.
QRectF box(const ShapeOutline &shape)
{
    return QPolygonF(shape.points).boundingRect();
}

// Compares all four edges, with a tolerance because ring figures get their points from sines and
// cosines.
void expectNear(QRectF actual, QRectF expected, const char *what)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6) << what;
    EXPECT_NEAR(actual.right(), expected.right(), 1e-6) << what;
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-6) << what;
}

TEST(ShapeBuilder, EachKindFillsItsBox)
{
    // The box column is worked out by hand. Cases dragged up or to the left check that the
    // direction does not matter to the box, and that squares and circles grow towards the end
    // point. The hexagon has corners at 0 and 180 degrees but none at 90, so in a box of 100 it
    // fills the width and only the rows from 6.7 to 93.3.
    struct Case {
        const char *kind;
        QPointF a, b;
        QRectF box;
        bool closed;
    } cases[] = {
        {"rect", {10, 20}, {110, 70}, {10, 20, 100, 50}, true},
        {"unknown", {110, 70}, {10, 20}, {10, 20, 100, 50}, true},
        {"square", {100, 100}, {150, 120}, {100, 100, 50, 50}, true},
        {"square", {100, 100}, {90, 40}, {40, 40, 60, 60}, true},
        {"circle", {100, 100}, {60, 80}, {60, 60, 40, 40}, true},
        {"ellipse", {0, 0}, {200, 100}, {0, 0, 200, 100}, true},
        {"line", {5, 5}, {25, 5}, {5, 5, 20, 0}, false},
        {"triangle", {0, 0}, {60, 30}, {0, 0, 60, 30}, true},
        {"diamond", {0, 0}, {60, 30}, {0, 0, 60, 30}, true},
        {"hexagon", {0, 0}, {100, 100}, {0, 100 * (0.5 - std::sqrt(3.0) / 4), 100, 100 * std::sqrt(3.0) / 2}, true},
        // The outer points at -90, -18, 54, 126 and 198 degrees.
        {"star", {0, 0}, {100, 100}, {50 - 50 * std::cos(0.1 * M_PI), 0, 100 * std::cos(0.1 * M_PI), 50 + 50 * std::sin(0.3 * M_PI)}, true},
    };
    for (const Case &c : cases) {
        const ShapeOutline shape = buildShape(c.kind, c.a, c.b);
        EXPECT_EQ(shape.closed, c.closed) << c.kind;
        expectNear(box(shape), c.box, c.kind);
        if (c.closed) {
            // Not compared exactly: the last point of a ring is computed at a full turn, where the
            // sine is not quite 0.
            EXPECT_NEAR(shape.points.first().x(), shape.points.last().x(), 1e-6) << c.kind;
            EXPECT_NEAR(shape.points.first().y(), shape.points.last().y(), 1e-6) << c.kind;
        }
        for (qsizetype i = 1; i < shape.points.size(); ++i) {
            const QPointF d = shape.points[i] - shape.points[i - 1];
            // The number of pieces is rounded down, so an edge just short of 24 pixels stays
            // whole; a gap can come close to 24 but not reach it.
            EXPECT_LE(std::hypot(d.x(), d.y()), 12 * 2 - 1e-9) << c.kind;
        }
    }
}

TEST(ShapeBuilder, PolylinesAreSplitEveryTwelvePixels)
{
    // 100 pixels: 8 pieces of 12.5; 5 pixels: one piece.
    const ShapeOutline longLine = buildShape("line", {0, 0}, {100, 0});
    // Nine points for eight pieces, as the starting point is stored once before the splitting.
    ASSERT_EQ(longLine.points.size(), 9);
    EXPECT_EQ(longLine.points[1], QPointF(12.5, 0));
    EXPECT_EQ(buildShape("line", {0, 0}, {5, 0}).points.size(), 2);
    // 73 ring points of which each gap is below 12 on a small circle.
    EXPECT_EQ(buildShape("circle", {0, 0}, {40, 40}).points.size(), 73);
    // A rectangle 24 x 12: 2 + 1 + 2 + 1 pieces after its first corner.
    EXPECT_EQ(buildShape("rect", {0, 0}, {24, 12}).points.size(), 7);
}

TEST(ShapeBuilder, ArrowHeadsGrowWithTheShaftWithinBounds)
{
    struct Case {
        double length;
        double head;
    } cases[] = {{40, 14}, {120, 30}, {400, 72}, {100, 30}, {200, 36}};
    // The lengths cover each rule of the head: 40 takes 35%, 100 and 120 take the fixed 30, and
    // 200 and 400 take 18%.
    for (const Case &c : cases) {
        EXPECT_NEAR(arrowHeadLength(c.length), c.head, 1e-9) << c.length;
        const ShapeOutline arrow = buildShape("arrow", {0, 0}, {c.length, 0});
        EXPECT_FALSE(arrow.closed);
        // The barbs end behind the tip, spread by 0.45 radians.
        const QPointF barb = arrow.points.last();
        // The shaft lies along the x axis, so the distance behind the tip and the sideways spread
        // are simply the two coordinates.
        EXPECT_NEAR(c.length - barb.x(), c.head * std::cos(0.45), 1e-6) << c.length;
        EXPECT_NEAR(std::abs(barb.y()), c.head * std::sin(0.45), 1e-6) << c.length;
    }
}

}  // namespace
