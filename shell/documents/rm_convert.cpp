/*
 * Turns the lines of a stock page into JSON stroke ops and wraps a list of ops in a page file. A
 * line's pen picks a brush law; the line's widths then give one brush size, and for brushes whose
 * width varies the pressures are worked out backwards from the widths. Points leave as integers:
 * tenths of a pixel for x and y, hundredths for pressure. convertLines raises the caller's height
 * as it goes, so one height can be carried through several pages before pageFile writes it.
 */
#include "shell/documents/rm_convert.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace rmconvert {

namespace {

// The law is width = size * (base + gain * pressure), with pressure from 0 to 1. convertLines
// solves it for size and pressure. Rows with constantWidth have a gain of 0, which must never
// reach the division there.
struct BrushLaw {
    const char *brush;
    double base;
    double gain;
    bool constantWidth;
};

// nullptr for the eraser, whose lines are dropped.
const BrushLaw *brushFor(std::string_view pen)
{
    static const BrushLaw pencil{"pencil", 0.55, 0.45, false};
    static const BrushLaw brush{"brush", 0.4, 1.6, false};
    static const BrushLaw calligraphy{"calligraphy", 0.5, 0.5, false};
    static const BrushLaw marker{"marker", 1.4, 0, true};
    static const BrushLaw highlighter{"highlighter", 3.5, 0, true};
    static const BrushLaw shade{"shade", 3.0, 0, true};
    static const BrushLaw ink{"ink", 0.3, 0.7, false};
    if (pen == "eraser")
        return nullptr;
    if (pen == "pencil" || pen == "mechanical")
        return &pencil;
    if (pen == "brush")
        return &brush;
    if (pen == "calligraphy")
        return &calligraphy;
    if (pen == "marker")
        return &marker;
    if (pen == "highlighter")
        return &highlighter;
    if (pen == "shader")
        return &shade;
    return &ink;
}

// A damaged page may hold any finite float (or worse); far beyond the page
// it is clamped so the integer conversion stays defined.
constexpr double kCoordinateLimit = 1e6;

double clampCoordinate(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

qint64 roundAway(double value)
{
    return qint64(std::round(value));
}

QString colourName(uint32_t argb)
{
    return QStringLiteral("#%1").arg(argb & 0xffffffu, 6, 16, QLatin1Char('0'));
}

}  // namespace

QString rmPaperName(const QString &templateName)
{
    // The order of the tests matters for names that match twice: "Dotted lines" becomes dots and
    // "GRID lines" becomes grid.
    const QString name = templateName.toLower();
    if (name.contains(QLatin1String("dot")))
        return QStringLiteral("dots");
    if (name.contains(QLatin1String("grid")) || name.contains(QLatin1String("squared"))
        || name.contains(QLatin1String("graph")))
        return QStringLiteral("grid");
    if (name.contains(QLatin1String("line")) || name.contains(QLatin1String("ruled")))
        return QStringLiteral("lines");
    return QStringLiteral("blank");
}

QJsonArray convertLines(const RmPage &page, double k, int &height)
{
    QJsonArray ops;
    for (const RmLine &line : page.lines) {
        const std::string_view pen = rmPenName(line.pen);
        const BrushLaw *law = brushFor(pen);
        if (!law || line.points.empty())
            continue;
        double wmax = 0;
        double wsum = 0;
        for (const RmPoint &point : line.points) {
            const double width = std::isfinite(point.width) ? point.width : 0;
            wmax = std::max(wmax, width);
            wsum += width;
        }
        // With no positive width the line's thickness stands in, at least 1, so size doesn't
        // collapse to 0.
        if (wmax <= 0)
            wmax = std::max(std::isfinite(line.thicknessScale) ? line.thicknessScale : 0.0, 1.0);
        const double wmean = wsum > 0 ? wsum / double(line.points.size()) : wmax;
        // A varying brush is sized so that its widest point lands on pressure 1; a constant one is
        // sized by the mean, so highlighter widths 7 and 14 at k = 1 give 10.5 / 3.5 = 3.
        const double size = law->constantWidth ? k * wmean / law->base : k * wmax / (law->base + law->gain);

        QJsonArray points;
        for (const RmPoint &point : line.points) {
            double pressure = std::isfinite(point.pressure) ? point.pressure : 0;
            // For ink widths 2, 4 and 6 at k = 1, size is 6 and the middle point gets (4 / 6 -
            // 0.3) / 0.7 = 0.524, written as 52. Constant brushes keep the stored pressure.
            if (!law->constantWidth && size > 0)
                pressure = (point.width * k / size - law->base) / law->gain;
            pressure = pen == "fineliner" ? 1.0 : std::clamp(std::isfinite(pressure) ? pressure : 0.0, 0.0, 1.0);
            const double x = clampCoordinate(point.x) * k;
            const double y = clampCoordinate(point.y) * k;
            points.append(roundAway(x * 10));
            points.append(roundAway(y * 10));
            points.append(roundAway(pressure * 100));
            height = std::max(height, int(std::min(std::trunc(y) + 60, 1e9)));
        }
        // The number is read before the append, and dropped lines take none, so numbers run on
        // without gaps.
        ops.append(QJsonObject{
            {QStringLiteral("b"), QLatin1String(law->brush)},
            {QStringLiteral("c"), colourName(rmLineColor(line))},
            {QStringLiteral("n"), ops.size() + 1},
            {QStringLiteral("o"), 1},
            {QStringLiteral("p"), points},
            {QStringLiteral("s"), std::max(size, 0.5)},
            {QStringLiteral("t"), QStringLiteral("s")},
        });
    }
    return ops;
}

QByteArray pageFile(const QJsonArray &ops, const QString &paper, int width, int height)
{
    const QJsonObject layer{
        {QStringLiteral("name"), QCoreApplication::translate("RmLibrary", "Layer 1")},
        {QStringLiteral("opacity"), 1},
        {QStringLiteral("ops"), ops},
        {QStringLiteral("visible"), true},
    };
    const QJsonObject file{
        {QStringLiteral("h"), height},
        {QStringLiteral("layers"), QJsonArray{layer}},
        {QStringLiteral("seq"), ops.size() + 1},
        {QStringLiteral("template"), paper},
        {QStringLiteral("v"), 1},
        {QStringLiteral("w"), width},
    };
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

}  // namespace rmconvert
