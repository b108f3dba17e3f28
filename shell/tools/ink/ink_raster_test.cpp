/*
 * Checks usableStrokes and rasterise with drawings whose pixels can be worked out by hand. The
 * expected values follow from the distance d between a pixel's centre, at half coordinates, and
 * the line: (2.1 - d) / 1.5, held between 0 and 1. The drawing's middle falls on (14, 14), the
 * corner shared by pixels 13 and 14, which is why rows and columns come in equal pairs.
 */
#include "shell/tools/ink/ink_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ink {
namespace {

float at(const Raster &raster, int row, int column)
{
    return raster[std::size_t(row) * 28 + std::size_t(column)];
}

float inkSum(const Raster &raster)
{
    float sum = 0;
    for (float v : raster)
        sum += v;
    return sum;
}

TEST(InkRaster, UsableStrokesDropShortOnesAndLoneLastNumbers)
{
    const Strokes usable = usableStrokes({{5}, {}, {1, 2, 3}, {1, 2, 3, 4, 5}, {7, 8}});
    EXPECT_EQ(usable, (Strokes{{1, 2}, {1, 2, 3, 4}, {7, 8}}));
    EXPECT_TRUE(usableStrokes({{1}, {2}}).empty());
}

// A single point, wherever it lies, becomes a dot in the middle of the grid.
TEST(InkRaster, ADotInksTheFourCentrePixels)
{
    // Each of the four pixel centres is half a pixel away from (14, 14) in both directions, a
    // distance of 0.7071.
    const float expected = (2.1f - 0.5f * std::sqrt(2.0f)) / 1.5f;
    // The last stroke repeats its point, so it takes the segment path with zero length instead of
    // the single-point path.
    for (const Stroke &dot : {Stroke{0, 0}, Stroke{-400, 1e6f}, Stroke{3.5f, 3.5f, 3.5f, 3.5f}}) {
        const Raster raster = rasterise({dot});
        for (int row : {13, 14}) {
            for (int column : {13, 14})
                EXPECT_NEAR(at(raster, row, column), expected, 1e-5f);
        }
        EXPECT_NEAR(expected, 0.9286f, 1e-4f);
        EXPECT_EQ(at(raster, 10, 14), 0.0f);
        EXPECT_NEAR(at(raster, 12, 14), (2.1f - std::hypot(1.5f, 0.5f)) / 1.5f, 1e-5f);
    }
}

TEST(InkRaster, AHorizontalLineOfAnyLengthSpansTheGrid)
{
    for (float length : {1e-3f, 1.0f, 30.0f, 5000.0f}) {
        SCOPED_TRACE(length);
        const Raster raster = rasterise({{10, 20, 10 + length, 20}});
        // Columns 4 to 23 have centres between the line's ends, so distance is vertical: 0.5 for
        // rows 13 and 14, 1.5 for 12 and 15, giving 0.6 / 1.5 = 0.4, and 2.5 beyond.
        for (int column = 4; column <= 23; ++column) {
            EXPECT_FLOAT_EQ(at(raster, 13, column), 1.0f);
            EXPECT_FLOAT_EQ(at(raster, 14, column), 1.0f);
            EXPECT_NEAR(at(raster, 12, column), 0.4f, 1e-5f);
            EXPECT_NEAR(at(raster, 15, column), 0.4f, 1e-5f);
            EXPECT_EQ(at(raster, 11, column), 0.0f);
            EXPECT_EQ(at(raster, 16, column), 0.0f);
        }
        // The ends at X 3.25 and 24.75 are round caps of radius 2.1.
        EXPECT_EQ(at(raster, 13, 0), 0.0f);
        EXPECT_GT(at(raster, 13, 2), 0.0f);
        EXPECT_GT(at(raster, 13, 25), 0.0f);
        EXPECT_EQ(at(raster, 13, 27), 0.0f);
    }
}

TEST(InkRaster, OverlappingStrokesDoNotAddUp)
{
    const Stroke zigzag{0, 0, 40, 10, 5, 30, 33, 31};
    const Raster once = rasterise({zigzag});
    EXPECT_EQ(rasterise({zigzag, zigzag}), once);
    // The added stroke retraces the zigzag's first segment and stays within its bounds, so the
    // scale is unchanged.
    EXPECT_EQ(rasterise({zigzag, {0, 0, 40, 10}}), once);
    for (float v : once) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(InkRaster, AspectRatioIsKeptAndTheDrawingCentred)
{
    // A vertical line twice as long as the horizontal one beside it.
    const Raster raster = rasterise({{0, 0, 0, 20}, {0, 10, 10, 10}});
    EXPECT_FLOAT_EQ(at(raster, 4, 8), 1.0f);    // the vertical line lies at X = 8.625
    EXPECT_FLOAT_EQ(at(raster, 23, 8), 1.0f);
    EXPECT_FLOAT_EQ(at(raster, 13, 18), 1.0f);  // horizontal one ends at X = 19.375
    // Stretched to full width, the horizontal line would end at 24.75 and ink this pixel.
    EXPECT_EQ(at(raster, 13, 23), 0.0f);
}

TEST(InkRaster, EmptyOrUnusableInputGivesAnEmptyRaster)
{
    EXPECT_EQ(inkSum(rasterise({})), 0.0f);
    EXPECT_EQ(inkSum(rasterise({{}})), 0.0f);
}

// Points from the page are outside input: nothing they hold may turn into
// an out-of-range pixel index.
TEST(InkRaster, NonFiniteAndHugeCoordinatesStayInTheGrid)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float max = std::numeric_limits<float>::max();
    const Strokes cases[] = {
        {{nan, nan}},
        {{0, 0, inf, 0}},
        {{-max, 0, max, 0}},
        {{max, max, max, max}},
        {{0, 0, 10, 10}, {nan, 1, 2, 3}},
    };
    for (const Strokes &strokes : cases) {
        const Raster raster = rasterise(strokes);
        // The comparison also fails for a value that is not a number.
        for (float v : raster)
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    }
}

}  // namespace
}  // namespace ink
