// Symmetry copies: how many, in which order, and where they put a point.
#include <gtest/gtest.h>

#include "shell/notebooks/symmetry.h"

namespace {

using notebook::symmetryTransforms;

void expectNear(QPointF actual, QPointF expected, const char *what)
{
    // The tolerance absorbs the rounding of sines and cosines in the rotated copies.
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

TEST(Symmetry, CopiesPerMode)
{
    // Unsupported modes between and beyond the valid ones, up to the largest quint32, must give
    // the identity alone.
    struct Case {
        quint32 mode;
        int copies;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 1}, {6, 6}, {7, 1}, {8, 8}, {9, 1}, {quint32(-1), 1}};
    for (const Case &c : cases) {
        const auto transforms = symmetryTransforms(c.mode, QPointF(10, 20));
        // A wrong count ends the test here, before first() could be called on an empty list.
        ASSERT_EQ(transforms.size(), c.copies) << c.mode;
        EXPECT_TRUE(transforms.first().isIdentity()) << c.mode;
    }
}

TEST(Symmetry, WherePointsGo)
{
    // From the centre (100, 100) the point (150, 120) lies 50 right and 20 down, so the mirrors
    // give x = 50 and y = 80. The mode 8 row lists just the turns by 45 and 90 degrees.
    struct Case {
        quint32 mode;
        QPointF point;
        QList<QPointF> copies;  // after the identity
    } cases[] = {
        {1, {150, 120}, {{50, 120}}},
        {2, {150, 120}, {{150, 80}}},
        {3, {150, 120}, {{50, 120}, {150, 80}, {50, 80}}},
        // Rotations turn +x towards +y: clockwise on the page.
        {4, {150, 100}, {{100, 150}, {50, 100}, {100, 50}}},
        {8, {150, 100}, {{100 + 50 / std::sqrt(2.0), 100 + 50 / std::sqrt(2.0)}, {100, 150}}},
    };
    for (const Case &c : cases) {
        const auto transforms = symmetryTransforms(c.mode, QPointF(100, 100));
        // Index i + 1 steps over the identity, and looping over the expected points lets a row
        // list fewer copies than the mode makes.
        for (int i = 0; i < c.copies.size(); ++i)
            expectNear(transforms.at(i + 1).map(c.point), c.copies.at(i), "copy");
    }
}

}  // namespace
