// Hold-to-snap shapes from hand-drawn strokes: which strokes become which
// shape, how rectangles are straightened, and the geometry helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "shell/notebooks/shape_recognition.h"

namespace {

using namespace notebook;

// A hand-drawn stroke along a path: a sample every 3 pixels, each moved by
// up to wobble pixels across the path, pressure 0.5 ± 0.1.
QList<InkPoint> handDrawn(const QList<QPointF> &path, double wobble, unsigned seed = 1)
{
    // A fixed seed repeats the same stroke on each run. The offset is drawn before the pressure
    // for every sample, so changing that order would change all the strokes.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-wobble, wobble);
    std::uniform_real_distribution<double> pressure(0.4, 0.6);
    QList<InkPoint> points;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QPointF a = path[i], b = path[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        // The bound keeps a repeated path point from dividing by zero; its normal is then simply
        // zero.
        const QPointF normal = QPointF(a.y() - b.y(), b.x() - a.x()) / std::max(length, 1e-9);
        const int steps = std::max(1, int(length / 3));
        for (int j = 0; j < steps; ++j) {
            const QPointF p = a + (b - a) * (double(j) / steps) + normal * offset(random);
            points.append({float(p.x()), float(p.y()), float(pressure(random))});
        }
    }
    // The end is added without wobble and with a pressure of exactly 0.5, whereas the stroke's
    // first point is moved like the others. A closed path therefore leaves a small gap, as a hand
    // would.
    points.append({float(path.last().x()), float(path.last().y()), 0.5f});
    return points;
}

// Returns count + 1 points, the last one back at the start. The tilt, in radians, turns the
// ellipse about its own centre.
QList<QPointF> ellipsePath(QPointF centre, double a, double b, double tilt = 0, int count = 72)
{
    QList<QPointF> path;
    for (int i = 0; i <= count; ++i) {
        const double t = 2 * M_PI * i / count;
        const QPointF p(a * std::cos(t), b * std::sin(t));
        path << centre + QPointF(p.x() * std::cos(tilt) - p.y() * std::sin(tilt), p.x() * std::sin(tilt) + p.y() * std::cos(tilt));
    }
    return path;
}

// The square turns about its first corner, so origin stays in place at any angle, and the fifth
// point closes the path.
QList<QPointF> rotatedSquare(QPointF origin, double side, double degrees)
{
    const double r = degrees * M_PI / 180;
    const QPointF u(std::cos(r), std::sin(r)), v(-std::sin(r), std::cos(r));
    return {origin, origin + side * u, origin + side * (u + v), origin + side * v, origin};
}

// Each part goes 60 across and 80 up or down, which makes it 100 pixels long.
QList<QPointF> zigzag(int parts)
{
    QList<QPointF> path;
    for (int i = 0; i <= parts; ++i)
        path << QPointF(i * 60.0, i % 2 ? 80.0 : 0.0);
    return path;
}

struct Result {
    QString kind;
    QList<InkPoint> out;
};

Result recognise(const QList<InkPoint> &points)
{
    // Both outputs start with leftovers, so every test that uses this helper also fails if
    // recogniseShape does not clear them.
    Result result{QStringLiteral("stale"), {{1, 1, 1}}};
    recogniseShape(points, &result.kind, result.out);
    return result;
}

TEST(ShapeRecognition, KindsOfStrokes)
{
    // Eighteen corners 20 degrees apart, alternating between radius 100 and 40: too many for a
    // polygon and too uneven for an ellipse.
    QList<QPointF> star;
    for (int i = 0; i <= 18; ++i)
        star << QPointF(200, 200) + (i % 2 ? 40.0 : 100.0) * QPointF(std::cos(i * M_PI / 9), std::sin(i * M_PI / 9));
    const QList<QPointF> triangle{{100, 100}, {300, 120}, {180, 280}, {100, 100}};
    // One of the six corners points inwards, so the case also shows that a polygon need not be
    // convex.
    const QList<QPointF> hexagon{{0, 0}, {200, 0}, {200, 60}, {80, 60}, {80, 200}, {0, 200}, {0, 0}};

    // Several cases sit close to a limit. The tiny stroke has a diagonal of about 11.3 where 12 is
    // needed. The nearly straight one strays up to 12 pixels where its length of at least 300
    // allows 13.5. Zigzags of 5 and 6 parts have 6 and 7 corners, on either side of the most an
    // open polyline may have.
    struct Case {
        const char *name;
        QList<InkPoint> points;
        const char *kind;  // "" for no shape
    } cases[] = {
        {"three points", {{0, 0, 1}, {50, 50, 1}, {100, 0, 1}}, ""},
        {"tiny", handDrawn({{0, 0}, {8, 8}}, 0.5), ""},
        {"nearly straight", handDrawn({{10, 10}, {310, 10}}, 12), "line"},
        {"triangle", handDrawn(triangle, 2), "triangle"},
        {"square", handDrawn(rotatedSquare({100, 100}, 200, 0), 2), "rectangle"},
        {"circle", handDrawn(ellipsePath({200, 200}, 100, 95), 2), "circle"},
        {"ellipse", handDrawn(ellipsePath({200, 200}, 150, 70, 0.5), 2), "ellipse"},
        {"L-shaped hexagon", handDrawn(hexagon, 1.5), "polygon"},
        {"nine-pointed star", handDrawn(star, 1), ""},
        {"zigzag of 5", handDrawn(zigzag(5), 1), "lines"},
        {"zigzag of 6", handDrawn(zigzag(6), 1), ""},
    };
    for (const Case &c : cases) {
        const Result result = recognise(c.points);
        EXPECT_EQ(result.kind, QLatin1String(c.kind)) << c.name;
        // Kind and points must agree: a stroke either gets both or neither.
        EXPECT_EQ(result.out.isEmpty(), *c.kind == 0) << c.name;
        const bool closed = QList<QString>{"triangle", "rectangle", "polygon", "circle", "ellipse"}.contains(c.kind);
        if (closed) {
            EXPECT_FLOAT_EQ(result.out.first().x, result.out.last().x) << c.name;
            EXPECT_FLOAT_EQ(result.out.first().y, result.out.last().y) << c.name;
        }
    }
}

TEST(ShapeRecognition, LineHasAPointEveryFourPixelsAtTheMeanPressure)
{
    const QList<InkPoint> points = handDrawn({{10, 10}, {310, 10}}, 12, 7);
    float sum = 0;
    for (const InkPoint &p : points)
        sum += p.pressure;
    const Result result = recognise(points);
    ASSERT_EQ(result.kind, "line");
    // The wobble moves the first point only up or down by at most 12, so the line is at most about
    // 300.24 long and still gives 75 steps.
    ASSERT_EQ(result.out.size(), 76);  // 300 / 4 steps and the end
    EXPECT_EQ(result.out.first().x, points.first().x);
    EXPECT_EQ(result.out.last().y, points.last().y);
    for (const InkPoint &p : result.out)
        ASSERT_FLOAT_EQ(p.pressure, sum / float(points.size()));
}

TEST(ShapeRecognition, RectanglesNearlyLevelAreStraightened)
{
    // The two angles lie on either side of the 7 degrees within which a rectangle is made level.
    for (double degrees : {5.0, 10.0}) {
        const Result result = recognise(handDrawn(rotatedSquare({100, 100}, 200, degrees), 0.5, 3));
        ASSERT_EQ(result.kind, "rectangle") << degrees;
        // The first edge runs from the first output point; straightened it
        // keeps one y along all of it.
        const InkPoint a = result.out[0], b = result.out[10];
        // The first edge has about 50 steps of 4 pixels, so point 10 is still on it, some 40
        // pixels from the corner.
        const double angle = std::atan2(b.y - a.y, b.x - a.x) * 180 / M_PI;
        if (degrees == 5.0)
            EXPECT_NEAR(angle, 0, 1e-4);
        else
            EXPECT_NEAR(angle, degrees, 1.5);
    }
}

TEST(ShapeRecognition, CircleIsOnlyMadeWhenTheKindIsAsked)
{
    // The half-axes differ by about 5, less than the 12% of the larger one that a circle may have.
    const QList<InkPoint> points = handDrawn(ellipsePath({200, 200}, 100, 95), 1, 5);
    const Result result = recognise(points);
    ASSERT_EQ(result.kind, "circle");
    // 96 points of the circle, joined every 4 pixels and closed.
    double radius = 0;
    for (const InkPoint &p : result.out)
        radius += std::hypot(p.x - 200, p.y - 200);
    radius /= result.out.size();
    // 97.5 is the mean of the two half-axes, which the circle takes as its radius.
    EXPECT_NEAR(radius, 97.5, 3);
    EXPECT_NEAR(result.out.first().x - 200, radius, 3) << "starts right of the centre";

    // How far the shape's points lie from one circle about their centre (the
    // closing point repeats the first and is left out of the centre).
    const auto radiusSpread = [](const QList<InkPoint> &shape) {
        // The centre is worked out from the shape itself, because the wobble can move the fitted
        // centre away from (200, 200).
        double cx = 0, cy = 0;
        for (qsizetype i = 0; i + 1 < shape.size(); ++i) {
            cx += shape[i].x;
            cy += shape[i].y;
        }
        cx /= shape.size() - 1;
        cy /= shape.size() - 1;
        double low = 1e9, high = 0;
        for (const InkPoint &p : shape) {
            low = std::min(low, std::hypot(p.x - cx, p.y - cy));
            high = std::max(high, std::hypot(p.x - cx, p.y - cy));
        }
        return high - low;
    };
    // Points between the circle's 96 lie on chords, a hair inside it.
    EXPECT_LT(radiusSpread(result.out), 0.2);
    QList<InkPoint> withoutKind;
    recogniseShape(points, nullptr, withoutKind);
    // With no kind to fill in, the half-axes of about 100 and 95 are kept, so the distances from
    // the centre differ by several pixels.
    EXPECT_GT(radiusSpread(withoutKind), 2) << "the fitted ellipse, not the circle";
}

TEST(ShapeRecognition, NoShapeEmptiesTheKind)
{
    // Two points are refused before anything is measured, which shows that the clearing comes
    // ahead of that early return.
    QString kind = "line";
    QList<InkPoint> out{{1, 2, 3}};
    recogniseShape({{0, 0, 1}, {1, 1, 1}}, &kind, out);
    EXPECT_TRUE(kind.isEmpty());
    EXPECT_TRUE(out.isEmpty());
}

TEST(ShapeRecognition, DistanceToSegment)
{
    // The offsets form triangles with sides 3, 4 and 5, or a plain vertical, so the exact answer
    // is 5 each time.
    EXPECT_DOUBLE_EQ(distanceToSegment({5, 5}, {0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(distanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5) << "beyond the start";
    EXPECT_DOUBLE_EQ(distanceToSegment({13, 4}, {0, 0}, {10, 0}), 5) << "beyond the end";
    EXPECT_DOUBLE_EQ(distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5) << "a point for a segment";
}

TEST(ShapeRecognition, SimplifyKeepsTheCorners)
{
    const QList<QPointF> path{{0, 0}, {1, 0.1}, {2, 0}, {3, 3}, {4, 0}, {5, 0.05}, {6, 0}};
    QList<int> indices;
    // The tip at index 3 is 3 from the base line and splits the path first. Indices 2 and 4 are
    // then about 1.41 from the new segments and are kept, while 1 and 5 are within 0.1 of theirs
    // and are dropped.
    simplifyPolyline(path, 0, 6, 0.5, indices);
    EXPECT_EQ(indices, (QList<int>{2, 3, 4}));
    indices.clear();
    // A tolerance of 5 is more than the height of the tip, so not even that is kept.
    simplifyPolyline(path, 0, 6, 5, indices);
    EXPECT_TRUE(indices.isEmpty());
}

TEST(ShapeRecognition, PolylineToInk)
{
    // Closing an empty path must not ask for its first point. A single open point has no edges and
    // comes out once, as the end.
    EXPECT_TRUE(polylineToInk({}, true, 1).isEmpty());
    ASSERT_EQ(polylineToInk({{3, 4}}, false, 0.5f).size(), 1);
    const QList<InkPoint> square = polylineToInk({{0, 0}, {8, 0}, {8, 2}}, true, 0.25f);
    // 8 px: 2 steps; 2 px: 1 step; the closing 8.2 px: 2 steps; and the end.
    ASSERT_EQ(square.size(), 6);
    EXPECT_FLOAT_EQ(square[1].x, 4);
    EXPECT_FLOAT_EQ(square.last().x, 0);
    EXPECT_FLOAT_EQ(square.last().y, 0);
    // Index 3 is the corner (8, 2), after two points for the first edge and one for the second.
    EXPECT_FLOAT_EQ(square[3].pressure, 0.25f);
}

}  // namespace
