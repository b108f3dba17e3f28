/*
 * Checks the rounding and range limits of single coordinates, then the JSON built from whole
 * strokes, compared as compact text so that nesting, order and times are covered at once.
 */
#include "shell/tools/ink_request.h"

#include <cmath>
#include <limits>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

std::string compact(const QJsonArray &ink)
{
    return QJsonDocument(ink).toJson(QJsonDocument::Compact).toStdString();
}

TEST(InkRequest, CoordinatesRoundHalvesAwayFromZeroAndStayInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        // The lowest value is written as -2147483647 - 1 in the rows because 2147483648 does not
        // fit an int before the minus is applied.
        qint32 sent;
    } cases[] = {
        {10.5, 11}, {10.4, 10}, {-10.5, -11}, {-10.4, -10}, {0.0, 0}, {nan, 0},
        {1e12, 2147483647}, {-1e12, -2147483647 - 1}, {inf, 2147483647}, {-inf, -2147483647 - 1},
        {2147483647.4, 2147483647}, {-2147483648.4, -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ink_request::coordinate(c.value), c.sent) << c.value;
}

TEST(InkRequest, StrokesBecomeIntegerPointsWithTimesAcrossTheRequest)
{
    // In the second row the point at 0 moves the time to 10 and the gap to 310. The lists with one
    // number or none leave it there, so the next stroke starts at 310 and its odd 9 is dropped.
    const struct {
        const char *name;
        QVariantList strokes;
        const char *ink;
    } cases[] = {
        {"two strokes of three points",
         {QVariantList{10.5, 10.4, -10.5, 2, 3, 4}, QVariantList{1, 2, 3, 4, 5, 6}},
         "[[[11,-11,3],[10,2,4],[0,10,20]],[[1,3,5],[2,4,6],[330,340,350]]]"},
        {"a stroke with one number or none takes no time",
         {QVariantList{1, 1}, QVariantList{7}, QVariantList{}, QVariantList{2, 2, 9}},
         "[[[1],[1],[0]],[[2],[2],[310]]]"},
        {"nothing written", {QVariantList{5}}, "[]"},
        {"integers and strings of numbers", {QVariantList{3, QStringLiteral("4.5")}}, "[[[3],[5],[0]]]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compact(ink_request::strokes(c.strokes)), c.ink) << c.name;
}

}  // namespace
