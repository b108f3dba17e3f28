/*
 * Writes the page as text, one group per visible layer. isVectorLayer picks the form: a layer of
 * plain strokes gives a polyline for each symmetry copy of each op, while a single op of another
 * sort turns the whole layer into a picture. That picture is layer.image as it stands, with no
 * redrawing here, so it has to match the ops before pageSvg is called.
 */
#include "shell/notebooks/page_svg.h"

#include <QBuffer>
#include <QImageWriter>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/symmetry.h"

namespace notebook {

namespace {

bool isMultiply(const QString &brush)
{
    return brush == QLatin1String("marker") || brush == QLatin1String("highlighter");
}

QString polyline(const PageOp &op, const QTransform &copy)
{
    QStringList points;
    // A polyline has one stroke width, so the pressures are averaged: 0.4 and 0.8 give the width
    // for 0.6.
    double pressures = 0;
    for (const InkPoint &point : op.points) {
        const QPointF p = copy.map(QPointF(point.x, point.y));
        points.append(QStringLiteral("%1,%2").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1));
        pressures += point.pressure;
    }
    // The divisor is at least 1, so a stroke without points gives a mean of 0 instead of dividing
    // by zero.
    const float meanPressure = float(pressures / std::max<qsizetype>(op.points.size(), 1));
    const double opacity = op.opacity * (op.brush == QLatin1String("pencil") ? 0.6 : 1.0);
    const bool multiply = isMultiply(op.brush);
    // Each arg call fills the lowest numbers still open, so the calls must keep this order: points
    // and colour, width, opacity, then cap and style.
    return QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" "
                          "stroke-opacity=\"%4\" stroke-linecap=\"%5\" stroke-linejoin=\"round\"%6/>\n")
        .arg(points.join(QLatin1Char(' ')), op.colour.name(QColor::HexRgb))
        .arg(brushWidth(op.brush, op.size, meanPressure), 0, 'f', 2)
        .arg(opacity, 0, 'f', 2)
        .arg(multiply ? QStringLiteral("square") : QStringLiteral("round"),
             multiply ? QStringLiteral(" style=\"mix-blend-mode:multiply\"") : QString());
}

QByteArray pngBase64(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return png.toBase64();
}

}  // namespace

bool isVectorLayer(const PageLayer &layer)
{
    // True for a layer without ops as well, which then becomes an empty group rather than a blank
    // picture.
    return std::all_of(layer.ops.cbegin(), layer.ops.cend(), [](const PageOp &op) {
        return op.kind == PageOp::Stroke && op.brush != QLatin1String("eraser") && op.brush != QLatin1String("shade")
               && op.brush != QLatin1String("brush");
    });
}

QByteArray pageSvg(const NotebookPage &page)
{
    const int w = page.size.width();
    const int h = page.size.height();
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                 "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">\n"
                                 "<rect width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
                      .arg(w)
                      .arg(h);
    QByteArray out = svg.toUtf8();
    for (const PageLayer &layer : page.layers) {
        if (!layer.visible)
            continue;
        // Six significant digits hide the float's rounding: 0.3f widened to double is about
        // 0.30000001 and is written as 0.3.
        QString group = QStringLiteral("<g opacity=\"%1\">\n").arg(double(layer.opacity), 0, 'g', 6);
        if (isVectorLayer(layer)) {
            for (const PageOp &op : layer.ops)
                for (const QTransform &copy : symmetryTransforms(op.symmetry, op.centre))
                    group += polyline(op, copy);
            out += group.toUtf8();
        } else {
            out += group.toUtf8();
            // The href attribute is left open here; the base64 text follows directly and the next
            // append closes the quote and the tag.
            out += QStringLiteral("<image width=\"%1\" height=\"%2\" xlink:href=\"data:image/png;base64,").arg(w).arg(h).toUtf8();
            out += pngBase64(layer.image);
            out += "\"/>\n";
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace notebook
