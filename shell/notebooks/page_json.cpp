/*
 * Turns a page into the JSON of its page file and back. pageToJson and pageFromJson walk the
 * layers and hand each op to opToJson or opFromJson, which have to agree on the short keys of each
 * kind. Pixels don't pass through here: an op carries only the name of its asset, and the images
 * of layers and ops are left for the caller to fill. Reading is lenient, with a fallback for
 * missing or mistyped fields, and only an impossible page size makes it fail. Writing rounds
 * numbers so that saving a loaded page again doesn't make them drift.
 */
#include "shell/notebooks/page_json.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace notebook {

namespace {

// Single-precision fields are written as the shortest decimal that reads back
// as the same float ("0.3", not 0.30000001192092896).
double tidy(float value)
{
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(value))
        return 0;
    char text[32];
    // to_chars given a float stops at the digits a float needs, so 0.3f becomes "0.3"; parsed as a
    // double, that is the value JSON prints as 0.3 again. The text has no closing NUL, so
    // printed.ptr marks its end.
    const auto printed = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, printed.ptr, result);
    return result;
}

// round(value * factor), halves away from zero. Values are first kept within
// a billion (far beyond any page), a bound that is itself a float and stays
// exact as tenths and hundredths, so that a point written, read and written
// again is written the same.
qint64 scaledInteger(double value, double factor)
{
    constexpr double limit = 1e9;
    // clamp would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // For tenths, 12.34 becomes 123 and -0.25 becomes -3. Infinity ends at the limit, and the
    // largest result, 1e9 * 100, fits easily into 64 bits.
    return qint64(std::round(std::clamp(value, -limit, limit) * factor));
}

qint32 readInt(const QJsonValue &value, qint32 fallback)
{
    // A number with a fraction, or one beyond 32 bits, is not such an integer.
    const qint64 read = value.toInteger(qint64(fallback));
    // Checked while still 64 bits wide: 4294967297 gives the fallback, where a plain cast would
    // wrap it to 1.
    if (read < std::numeric_limits<qint32>::min() || read > std::numeric_limits<qint32>::max())
        return fallback;
    return qint32(read);
}

float readFloat(const QJsonValue &value, float fallback)
{
    return float(value.toDouble(fallback));
}

QColor readColour(const QJsonValue &value)
{
    // A missing or non-text value takes the default here, and text that names no colour is caught
    // below; both end as black.
    const QColor colour = QColor::fromString(value.toString(QStringLiteral("#000000")));
    return colour.isValid() ? colour : QColor(Qt::black);
}

// Drops the alpha, so a colour comes back opaque; an op's opacity has its own field.
QString colourText(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

QJsonArray pointsToJson(const QList<InkPoint> &points)
{
    // Three numbers a point in one flat array: x and y in tenths, the pressure in hundredths. The
    // point (20, 60) with pressure 0.7 becomes 200, 600, 70.
    QJsonArray flat;
    for (const InkPoint &point : points)
        flat << scaledInteger(point.x, 10) << scaledInteger(point.y, 10) << scaledInteger(point.pressure, 100);
    return flat;
}

QList<InkPoint> pointsFromJson(const QJsonArray &flat)
{
    QList<InkPoint> points;
    points.reserve(flat.size() / 3);
    // An incomplete point at the end is dropped, so 7 numbers give 2 points. An entry that isn't a
    // whole number reads as 0.
    for (qsizetype i = 0; i + 2 < flat.size(); i += 3)
        points.append({float(flat.at(i).toInteger() / 10.0), float(flat.at(i + 1).toInteger() / 10.0),
                       float(flat.at(i + 2).toInteger() / 100.0)});
    return points;
}

QJsonArray lassoToJson(const QPolygonF &lasso)
{
    QJsonArray flat;
    for (const QPointF &point : lasso)
        flat << scaledInteger(point.x(), 10) << scaledInteger(point.y(), 10);
    return flat;
}

QPolygonF lassoFromJson(const QJsonArray &flat)
{
    QPolygonF lasso;
    lasso.reserve(flat.size() / 2);
    // Pairs of tenths; an odd number left at the end is ignored.
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        lasso << QPointF(flat.at(i).toInteger() / 10.0, flat.at(i + 1).toInteger() / 10.0);
    return lasso;
}

QJsonObject opToJson(const PageOp &op)
{
    QJsonObject object{{QStringLiteral("n"), op.n}};
    switch (op.kind) {
    case PageOp::Stroke:
        object.insert(QStringLiteral("t"), QStringLiteral("s"));
        object.insert(QStringLiteral("b"), op.brush);
        object.insert(QStringLiteral("c"), colourText(op.colour));
        object.insert(QStringLiteral("s"), tidy(op.size));
        object.insert(QStringLiteral("o"), tidy(op.opacity));
        // Without symmetry the centre isn't written either, and it reads back as (0, 0).
        if (op.symmetry != 0) {
            // Widened to a signed 64-bit number, so that a set top bit doesn't turn the value
            // negative.
            object.insert(QStringLiteral("y"), qint64(op.symmetry));
            object.insert(QStringLiteral("cx"), op.centre.x());
            object.insert(QStringLiteral("cy"), op.centre.y());
        }
        object.insert(QStringLiteral("p"), pointsToJson(op.points));
        break;
    case PageOp::Fill:
        object.insert(QStringLiteral("t"), QStringLiteral("f"));
        object.insert(QStringLiteral("a"), op.asset);
        object.insert(QStringLiteral("o"), tidy(op.opacity));
        object.insert(QStringLiteral("c"), colourText(op.colour));
        object.insert(QStringLiteral("x"), op.offset.x());
        // The offset's second half is "yy", as "y" is a stroke's symmetry; opFromJson reads the
        // same pair.
        object.insert(QStringLiteral("yy"), op.offset.y());
        break;
    case PageOp::Picture:
        object.insert(QStringLiteral("t"), QStringLiteral("i"));
        object.insert(QStringLiteral("a"), op.asset);
        object.insert(QStringLiteral("o"), tidy(op.opacity));
        object.insert(QStringLiteral("m"), transformToJson(op.transform));
        break;
    case PageOp::Cut:
        object.insert(QStringLiteral("t"), QStringLiteral("x"));
        object.insert(QStringLiteral("q"), lassoToJson(op.lasso));
        object.insert(QStringLiteral("m"), transformToJson(op.transform));
        object.insert(QStringLiteral("f"), qint64(op.flags));
        break;
    // Leaves an object without "t", which opFromJson refuses.
    default:
        break;
    }
    return object;
}

// False for an op of a kind this page format doesn't know.
bool opFromJson(const QJsonObject &object, PageOp &op)
{
    op.n = readInt(object.value(QStringLiteral("n")), 0);
    // Read for every kind, though a cut is written without it and so comes back as 1.
    op.opacity = readFloat(object.value(QStringLiteral("o")), 1.0f);
    const QString kind = object.value(QStringLiteral("t")).toString();
    if (kind == QLatin1String("s")) {
        op.kind = PageOp::Stroke;
        op.brush = object.value(QStringLiteral("b")).toString(QStringLiteral("ink"));
        op.colour = readColour(object.value(QStringLiteral("c")));
        op.size = readFloat(object.value(QStringLiteral("s")), 4.0f);
        op.symmetry = quint32(object.value(QStringLiteral("y")).toInteger(0));
        op.centre = QPointF(object.value(QStringLiteral("cx")).toDouble(0), object.value(QStringLiteral("cy")).toDouble(0));
        op.points = pointsFromJson(object.value(QStringLiteral("p")).toArray());
    } else if (kind == QLatin1String("f")) {
        op.kind = PageOp::Fill;
        // The name is kept exactly as written, whatever it is, so that saving returns it
        // unchanged; op.image isn't set here.
        op.asset = object.value(QStringLiteral("a")).toString();
        op.colour = readColour(object.value(QStringLiteral("c")));
        op.offset = QPoint(readInt(object.value(QStringLiteral("x")), 0), readInt(object.value(QStringLiteral("yy")), 0));
    } else if (kind == QLatin1String("i")) {
        op.kind = PageOp::Picture;
        op.asset = object.value(QStringLiteral("a")).toString();
        op.transform = transformFromJson(object.value(QStringLiteral("m")).toArray());
    } else if (kind == QLatin1String("x")) {
        op.kind = PageOp::Cut;
        op.lasso = lassoFromJson(object.value(QStringLiteral("q")).toArray());
        op.transform = transformFromJson(object.value(QStringLiteral("m")).toArray());
        op.flags = quint32(object.value(QStringLiteral("f")).toInteger(0));
    } else {
        return false;
    }
    return true;
}

}  // namespace

QString pageOpenFailedMessage()
{
    return QStringLiteral("The page couldn't be opened.");
}

QString pageDamagedMessage()
{
    return QStringLiteral("The page is damaged.");
}

QJsonArray transformToJson(const QTransform &transform)
{
    // Only the affine part is stored; a projection would be lost.
    return {transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(), transform.dy()};
}

QTransform transformFromJson(const QJsonArray &array)
{
    // Too few numbers give the identity, so the op is drawn untransformed; numbers after the sixth
    // are ignored.
    if (array.size() < 6)
        return QTransform();
    return QTransform(array.at(0).toDouble(), array.at(1).toDouble(), array.at(2).toDouble(), array.at(3).toDouble(),
                      array.at(4).toDouble(), array.at(5).toDouble());
}

bool pageFromJson(const QByteArray &content, NotebookPage &page, QString *error)
{
    // Content that doesn't parse gives an empty object, whose sides read as 0 and fail the check
    // below, so it needs no error path of its own.
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    const int width = readInt(object.value(QStringLiteral("w")), 0);
    const int height = readInt(object.value(QStringLiteral("h")), 0);
    // Comes before the first write to page, which therefore stays as it was on false.
    if (width < 1 || height < 1 || width > kMaxPageSide || height > kMaxPageSide) {
        if (error)
            *error = pageDamagedMessage();
        return false;
    }
    page.size = QSize(width, height);
    page.paper = object.value(QStringLiteral("template")).toString(QStringLiteral("blank"));
    page.seq = readInt(object.value(QStringLiteral("seq")), 1);
    // The caller's page may already hold layers, and the loop only appends.
    page.layers.clear();
    for (const QJsonValue &layerValue : object.value(QStringLiteral("layers")).toArray()) {
        const QJsonObject layerObject = layerValue.toObject();
        PageLayer layer;
        layer.name = layerObject.value(QStringLiteral("name")).toString();
        layer.visible = layerObject.value(QStringLiteral("visible")).toBool(true);
        layer.opacity = readFloat(layerObject.value(QStringLiteral("opacity")), 1.0f);
        for (const QJsonValue &opValue : layerObject.value(QStringLiteral("ops")).toArray()) {
            PageOp op;
            // An op of an unknown kind is left out, and the rest of its layer is still read.
            if (opFromJson(opValue.toObject(), op))
                layer.ops.append(op);
        }
        page.layers.append(layer);
    }
    return true;
}

QJsonObject pageToJson(const NotebookPage &page)
{
    QJsonArray layers;
    for (const PageLayer &layer : page.layers) {
        QJsonArray ops;
        for (const PageOp &op : layer.ops)
            ops << opToJson(op);
        layers << QJsonObject{{QStringLiteral("name"), layer.name},
                              {QStringLiteral("visible"), layer.visible},
                              {QStringLiteral("opacity"), tidy(layer.opacity)},
                              {QStringLiteral("ops"), ops}};
    }
    // QJsonObject keeps its keys sorted, so the order here doesn't matter and equal pages give
    // equal bytes.
    return {{QStringLiteral("v"), 1},
            {QStringLiteral("w"), page.size.width()},
            {QStringLiteral("h"), page.size.height()},
            {QStringLiteral("template"), page.paper},
            {QStringLiteral("seq"), page.seq},
            {QStringLiteral("layers"), layers}};
}

}  // namespace notebook
