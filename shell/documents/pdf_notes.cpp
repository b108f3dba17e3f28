/*
 * Paints handwritten strokes into a transparent image and computes the matrix that lays such an
 * image onto a PDF page. drawNotes works out the fitted page area from the canvas and then goes
 * through the strokes in array order, with applyStroke setting pen and composition mode before
 * each path is drawn. The order matters, because an erasing stroke clears only what is already
 * there. placement shares no state with it and needs just the page box, the rotation and the
 * displayed size.
 */
#include "shell/documents/pdf_notes.h"

#include <QColor>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace pdfnotes {

namespace {

constexpr double maxImageSide = 3000;
constexpr double maxResolution = 2;

// The pen and composition mode of one stroke map.
void applyStroke(QPainter &painter, const QJsonObject &stroke)
{
    const double width = stroke.value(QLatin1String("w")).toDouble(4);
    QColor colour(stroke.value(QLatin1String("c")).toString(QStringLiteral("#000000")));
    if (!colour.isValid())
        colour = Qt::black;
    if (stroke.value(QLatin1String("e")).toBool()) {
        // Removes what earlier strokes painted on this image, never the page.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // The eraser is six times as wide as its stroke says: the default width of 4 clears a band
        // of 24.
        painter.setPen(QPen(QBrush(Qt::transparent), 6 * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        return;
    }
    // The painter keeps its mode from stroke to stroke, so it has to be set back after an eraser.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (stroke.value(QLatin1String("h")).toBool()) {
        colour.setAlphaF(0.4f);
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    } else {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

}  // namespace

QImage drawNotes(const QJsonArray &strokes, QSizeF canvas, QSizeF page)
{
    const double pw = page.width(), ph = page.height();
    const double scale = std::min(canvas.width() / pw, canvas.height() / ph);
    const double left = std::round((canvas.width() - pw * scale) / 2);
    // A 600 x 800 page on a 1200 x 1600 canvas has scale 2; k is then min(2, 3000 / 1600) = 1.875
    // and the image 2250 x 3000.
    const double k = std::min(maxResolution, maxImageSide / std::max(pw * scale, ph * scale));
    QImage image(std::max(1, int(std::floor(pw * scale * k))), std::max(1, int(std::floor(ph * scale * k))),
                 QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(k, k);
    // Coming after scale, this shift applies first and in canvas pixels, which puts the page's
    // left edge at x = 0.
    painter.translate(-left, 0);
    for (const QJsonValue &value : strokes) {
        const QJsonObject stroke = value.toObject();
        const QJsonArray p = stroke.value(QLatin1String("p")).toArray();
        if (p.size() < 2)
            continue;
        const QPointF start(p[0].toDouble(), p[1].toDouble());
        QPainterPath path(start);
        // A single point would be a path of no length, which paints
        // nothing: a tiny line shows it as a dot of the pen's width.
        if (p.size() == 2)
            path.lineTo(start + QPointF(0.01, 0));
        for (qsizetype i = 2; i + 1 < p.size(); i += 2)
            path.lineTo(p[i].toDouble(), p[i + 1].toDouble());
        applyStroke(painter, stroke);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.end();
    return image;
}

Placement placement(const PageBox &box, int rotation, double pw, double ph)
{
    // A point of the displayed page (x right, y down, in points) in PDF space.
    auto toPdf = [&](double x, double y) {
        switch (rotation) {
        case 1: return QPointF(box.left + y, box.bottom + x);
        case 2: return QPointF(box.right - x, box.bottom + y);
        case 3: return QPointF(box.right - y, box.top - x);
        default: return QPointF(box.left + x, box.top - y);
        }
    };
    const QPointF bottomLeft = toPdf(0, ph), bottomRight = toPdf(pw, ph), topLeft = toPdf(0, 0);
    // For the box 0, 0, 612, 792 turned once, shown as 792 x 612, this gives 0, 792, -612, 0, 612,
    // 0.
    return {bottomRight.x() - bottomLeft.x(), bottomRight.y() - bottomLeft.y(), topLeft.x() - bottomLeft.x(),
            topLeft.y() - bottomLeft.y(),     bottomLeft.x(),                   bottomLeft.y()};
}

}  // namespace pdfnotes
