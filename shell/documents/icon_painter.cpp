/*
 * Paints a file-kind icon into a fresh transparent image. paintIcon() scales the painter once, so
 * the drawing code works in design units whatever the image's size, then hands it to a picture
 * function found by kind or else to page(), which adds rules, bars or a badge to a blank sheet.
 * Shapes are laid down back to front, and later ones cover earlier ones. The painter is the shared
 * state: helpers set the pen, brush or font they need and leave them set, so code that draws
 * directly must know what the last helper left behind.
 */
#include "shell/documents/icon_painter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>
#include <map>

namespace icons {
namespace {

const QColor black(0, 0, 0);
const QColor white(255, 255, 255);
const QColor yellow(255, 255, 0);
const QColor red(224, 0, 0);
const QColor orange(224, 108, 0);
const QColor blue(0, 0, 255);
const QColor green(0, 255, 0);
const QColor cyan(0, 255, 255);
const QColor purple(120, 0, 160);
const QColor grey(90, 90, 90);
const QColor translucentWhite(255, 255, 255, 230);

QPen outlinePen() { return QPen(black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
QPen thinPen(const QColor &colour) { return QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

QPolygonF polygon(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

// Fills a closed shape and outlines it with the outline pen.
void outlined(QPainter &p, const QColor &fill, const std::function<void()> &draw)
{
    p.setPen(outlinePen());
    p.setBrush(fill);
    draw();
}

// Fills a closed shape without an outline.
void filled(QPainter &p, const QColor &fill, const std::function<void()> &draw)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    draw();
}

void thinLine(QPainter &p, const QColor &colour, QPointF from, QPointF to)
{
    p.setPen(thinPen(colour));
    p.drawLine(from, to);
}

void boldText(QPainter &p, int pixelSize, const QColor &colour, const QRectF &box, const QString &text)
{
    // The size is in design units, since the painter's scale also applies to text: 16 becomes 64
    // pixels on a 384 x 320 image.
    QFont font = p.font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

void folder(QPainter &p)
{
    outlined(p, yellow, [&] {
        p.drawPolygon(polygon({{4, 16}, {49.92, 16}, {55.68, 4}, {90, 4}, {92, 12}, {92, 58}, {4, 58}}));
    });
    thinLine(p, black, {59.52, 11}, {84, 11});
    outlined(p, yellow, [&] {
        p.drawPolygon(polygon({{4, 30}, {8, 22}, {34.56, 22}, {40.32, 32}, {92, 32}, {92, 76}, {4, 76}}));
    });
}

void image(QPainter &p)
{
    const QRectF frame(8, 8, 80, 64);
    outlined(p, cyan, [&] { p.drawRoundedRect(frame, 4, 4); });
    filled(p, yellow, [&] { p.drawEllipse(QRectF(64, 15, 16, 16)); });
    filled(p, green, [&] { p.drawPolygon(polygon({{10, 70}, {34, 34}, {52, 70}})); });
    filled(p, black, [&] { p.drawPolygon(polygon({{34, 70}, {58, 40}, {86, 70}})); });
    // Strokes the frame again over the hills. The brush must be cleared first, as the black one
    // left by the last hill would fill the whole picture.
    p.setPen(outlinePen());
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 4, 4);
}

void audio(QPainter &p)
{
    outlined(p, blue, [&] { p.drawPolygon(polygon({{12, 30}, {26, 30}, {44, 14}, {44, 66}, {26, 50}, {12, 50}})); });
    p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    // Each arc is a quarter circle about (44, 40), the middle of the speaker's mouth, from 45
    // degrees below to 45 above the rightward axis. The radii put their outer points at x 56, 67
    // and 78.
    for (const qreal radius : {12.0, 23.0, 34.0}) {
        // Qt's angles run counter-clockwise in sixteenths of a degree.
        p.drawArc(QRectF(44 - radius, 40 - radius, 2 * radius, 2 * radius), -45 * 16, 90 * 16);
    }
}

void video(QPainter &p)
{
    outlined(p, black, [&] { p.drawRoundedRect(QRectF(8, 10, 80, 60), 4, 4); });
    filled(p, white, [&] {
        for (const qreal x : {14, 27, 40, 53, 66, 79}) {
            for (const qreal y : {13, 61})
                p.drawRect(QRectF(x, y, 7, 6));
        }
    });
    filled(p, red, [&] { p.drawPolygon(polygon({{39, 28}, {61, 40}, {39, 52}})); });
}

void book(QPainter &p)
{
    outlined(p, blue, [&] { p.drawRoundedRect(QRectF(20, 4, 56, 72), 3, 3); });
    filled(p, translucentWhite, [&] { p.drawRect(QRectF(70, 8, 4, 64)); });
    filled(p, yellow, [&] {
        p.drawRect(QRectF(34, 20, 26, 4));
        p.drawRect(QRectF(34, 28, 18, 3));
    });
    filled(p, red, [&] { p.drawPolygon(polygon({{54, 74}, {54, 80}, {58, 76}, {62, 80}, {62, 74}})); });
    thinLine(p, white, {28, 6}, {28, 74});
}

void archive(QPainter &p)
{
    outlined(p, orange, [&] { p.drawRoundedRect(QRectF(14, 12, 68, 60), 3, 3); });
    p.setPen(outlinePen());
    p.drawLine(QPointF(14, 26), QPointF(82, 26));
    p.setPen(thinPen(black));
    // Two columns of teeth, the right one half a step lower: left at 16, 22 and so on to 64, right
    // at 19, 25 and so on to 67. The pull drawn next covers those between y 54 and 66.
    for (int y = 16; y < 68; y += 6) {
        p.drawLine(QPointF(44, y), QPointF(48, y));
        p.drawLine(QPointF(48, y + 3), QPointF(52, y + 3));
    }
    outlined(p, yellow, [&] { p.drawRoundedRect(QRectF(43, 54, 10, 12), 2, 2); });
}

// A coloured band across the lower half of the page, wider than the sheet.
void badge(QPainter &p, const QColor &colour, const QString &label)
{
    const QRectF band(10.8, 40, 74.4, 22);
    filled(p, colour, [&] { p.drawRect(band); });
    if (label.isEmpty())
        return;
    // Weighs the channels by how bright they look. Green gives 0.587 * 255, about 150, and gets
    // black text; orange gives about 130 and gets white, as do the darker bands.
    const double luma = 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
    boldText(p, label.size() < 4 ? 16 : 14, luma > 140 ? black : white, band, label);
}

void ruled(QPainter &p, std::initializer_list<qreal> rows)
{
    for (const qreal y : rows)
        thinLine(p, black, {24.8, y}, {71.2, y});
}

void page(QPainter &p, const QString &kind, const QString &label)
{
    // The cut corner is 18.72 units both ways, from (60.48, 3) to (79.2, 21.72); the polyline
    // after it draws the fold with the pen that outlined() left set.
    outlined(p, white, [&] { p.drawPolygon(polygon({{16.8, 3}, {60.48, 3}, {79.2, 21.72}, {79.2, 77}, {16.8, 77}})); });
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(polygon({{60.48, 3}, {60.48, 21.72}, {79.2, 21.72}}));

    if (kind == QLatin1String("pdf")) {
        badge(p, red, label.isEmpty() ? QStringLiteral("PDF") : label);
    } else if (kind == QLatin1String("doc")) {
        ruled(p, {17.6, 26.6});
        badge(p, blue, label);
    } else if (kind == QLatin1String("sheet")) {
        for (const qreal y : {24, 34, 44, 54, 64})
            thinLine(p, green, {22.8, y}, {73.2, y});
        for (const qreal x : {22.8, 39.6, 56.4, 73.2})
            thinLine(p, green, {x, 24}, {x, 64});
        badge(p, green, label);
    } else if (kind == QLatin1String("slides")) {
        filled(p, orange, [&] {
            p.drawRect(QRectF(26.8, 25.6, 8, 10));
            p.drawRect(QRectF(38.8, 19.2, 8, 16));
            p.drawRect(QRectF(50.8, 14.4, 8, 22));
        });
        badge(p, orange, label);
    } else if (kind == QLatin1String("text")) {
        ruled(p, {24, 33, 42, 51, 60, 69});
    } else if (kind == QLatin1String("code")) {
        // The sign is centred at y 39 and the band starts at 40, so with a label the badge covers
        // its lower half.
        boldText(p, 22, purple, QRectF(16.8, 24, 62.4, 30), QStringLiteral("</>"));
        if (!label.isEmpty())
            badge(p, purple, label);
    } else if (label.isEmpty()) {
        ruled(p, {33.6, 42.6, 51.6, 60.6});
    } else {
        badge(p, grey, label);
    }
}

}  // namespace

QImage paintIcon(const QString &kind, const QString &label, QSize size)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    // A size without area, or one too large to allocate, gives a null image, which a painter can't
    // draw on.
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The two factors are independent, so 192 x 80 doubles widths and keeps heights. Converting to
    // qreal keeps the fraction: 48 / 96 as integers would be 0.
    p.scale(qreal(size.width()) / designSize.width(), qreal(size.height()) / designSize.height());

    static const std::map<QString, void (*)(QPainter &)> pictures = {
        {QStringLiteral("folder"), folder}, {QStringLiteral("image"), image},     {QStringLiteral("audio"), audio},
        {QStringLiteral("video"), video},   {QStringLiteral("book"), book},       {QStringLiteral("archive"), archive},
    };
    // The match is exact and case-sensitive. The label goes to page() alone.
    if (const auto picture = pictures.find(kind); picture != pictures.end())
        picture->second(p);
    else
        page(p, kind, label);
    return canvas;
}

}  // namespace icons
