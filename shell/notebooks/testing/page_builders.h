#pragma once
// Small builders of ops and pages for the page engine's tests and benchmarks.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "shell/notebooks/notebook_page.h"
#include "shell/notebooks/page_render.h"

namespace notebook::fixtures {

inline PageOp strokeOp(const QString &brush, float size, const QList<InkPoint> &points, QColor colour = Qt::black)
{
    PageOp op;
    op.kind = PageOp::Stroke;
    op.brush = brush;
    op.size = size;
    op.points = points;
    op.colour = colour;
    return op;
}

// A point as the page file keeps it (tenths of a pixel, hundredths of
// pressure), so that a stroke replayed from its file is the stroke drawn.
inline InkPoint filePoint(double x, double y, double pressure)
{
    return {float(std::round(x * 10) / 10.0), float(std::round(y * 10) / 10.0), float(std::round(pressure * 100) / 100.0)};
}

// A straight stroke from a to b with a point every step pixels, all at one
// pressure.
inline QList<InkPoint> line(QPointF a, QPointF b, float pressure, double step = 4)
{
    QList<InkPoint> points;
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    const int count = std::max(1, int(length / step));
    for (int i = 0; i <= count; ++i) {
        const QPointF p = a + (b - a) * (double(i) / count);
        points.append(filePoint(p.x(), p.y(), pressure));
    }
    return points;
}

inline NotebookPage blankPage(QSize size, const QString &paper = QStringLiteral("blank"))
{
    NotebookPage page;
    addDefaultLayer(page, size, paper);
    return page;
}

// Appends op to a layer the way the canvas does: numbered, then drawn.
inline void addOp(NotebookPage &page, int layer, PageOp op)
{
    op.n = page.seq++;
    drawOp(page.layers[layer].image, op);
    page.layers[layer].ops.append(op);
}

inline QImage solidImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The largest difference of any channel of any pixel, compared premultiplied;
// 256 when the sizes differ.
inline int maxChannelDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(int((p[col] >> shift) & 0xff) - int((q[col] >> shift) & 0xff)));
    }
    return worst;
}

// Whether any pixel of the image is not fully transparent.
inline bool hasInk(const QImage &image)
{
    const QImage x = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (qAlpha(p[col]) != 0)
                return true;
    }
    return false;
}

}  // namespace notebook::fixtures
