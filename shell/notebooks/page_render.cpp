/*
 * Turns ops into pixels and layers into a page image. drawOp picks a painter by the op's kind and
 * changes the layer raster in place; rebuildLayer replays a layer's ops in list order, which
 * matters because fills and cuts read what earlier ops left. renderPage looks at the rasters and
 * not at the ops, so a layer must be up to date before it is called. opBounds also sizes the
 * buffer of buffered strokes, so bounds that are too small would cut off paint.
 */
#include "shell/notebooks/page_render.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/paper.h"
#include "shell/notebooks/symmetry.h"

namespace notebook {

namespace {

// The whole pixels of a layer that some bounds touch. Bounds cut to the layer
// before widening, so that coordinates beyond the integer range cannot wrap;
// bounds that are not finite (a stroke size beyond float range) cover it all.
QRect pixelsWithin(const QRectF &bounds, const QRect &layerRect)
{
    if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.y()) || !std::isfinite(bounds.width()) ||
        !std::isfinite(bounds.height()))
        return layerRect;
    // Widening takes in partly touched pixels: 2.3 to 4.1 becomes columns 2 to 4. Bounds that miss
    // the layer give an empty rectangle, which callers test for.
    return (bounds & QRectF(layerRect)).toAlignedRect() & layerRect;
}

void drawPicture(QImage &layer, const PageOp &op)
{
    if (op.image.isNull())
        return;  // its asset is missing
    QPainter painter(&layer);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    painter.setOpacity(op.opacity);
    painter.setTransform(op.transform);
    painter.drawImage(QPointF(0, 0), op.image);
}

void drawFill(QImage &layer, const PageOp &op)
{
    if (op.image.isNull())
        return;
    // Mask values have three meanings: 0 leaves the pixel alone, 1 marks the ring where the fill
    // meets a line, and anything else is plain fill.
    const QImage mask = op.image.format() == QImage::Format_Alpha8 ? op.image
                                                                   : op.image.convertToFormat(QImage::Format_Alpha8);
    // A mask wholly beyond the layer changes nothing; testing that first in
    // 64 bits keeps an offset near the integer limit from wrapping.
    const qint64 left = op.offset.x(), top = op.offset.y();
    if (left >= layer.width() || top >= layer.height() || left + mask.width() <= 0 || top + mask.height() <= 0)
        return;
    const QRect area(op.offset, mask.size());
    // Pixels outside the layer read as transparent.
    const QImage before = layer.copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // On the ring the old content (line art and its soft edge) goes back over
    // the fill colour, so the fill reaches under the line without covering it.
    QImage ring = blankLayerImage(mask.size());
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *m = mask.constScanLine(y);
        const auto *from = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(ring.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            if (m[x] == 1)
                to[x] = from[x];
    }
    // The colour goes on the whole mask, ring included, and the saved ring pixels go on top. The
    // copy has to be taken before this, as the painter changes the layer it came from.
    QPainter painter(&layer);
    painter.setOpacity(op.opacity);
    painter.drawImage(op.offset, maskToColour(mask, op.colour));
    // The old line returns at full strength; with the op's opacity still set it would come back
    // fainter than it was.
    painter.setOpacity(1);
    painter.drawImage(op.offset, ring);
}

void drawStrokeOp(QImage &layer, const PageOp &op)
{
    if (op.points.isEmpty())
        return;
    // Without a buffer each part goes straight onto the layer at the op's opacity, so parts that
    // overlap add up. Painting segment by segment with the same settings gives the same pixels.
    if (!usesStrokeBuffer(op.brush)) {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(op.opacity);
        drawStroke(painter, op);
        return;
    }
    // The buffer covers only the stroke, not the page.
    const QRect area = pixelsWithin(opBounds(op, layer.size()), layer.rect());
    if (area.isEmpty())
        return;
    // Opacity and composition mode are applied once, to the finished stroke. At opacity 0.5, a
    // stroke that crosses itself would otherwise cover 0.75 at the crossing.
    QImage buffer = blankLayerImage(area.size());
    {
        QPainter painter(&buffer);
        painter.setRenderHint(QPainter::Antialiasing);
        // The op keeps its page coordinates; the shift puts the area's corner at the buffer's
        // origin.
        painter.translate(-area.topLeft());
        drawStroke(painter, op);
    }
    QPainter painter(&layer);
    painter.setOpacity(op.opacity);
    painter.setCompositionMode(brushComposition(op.brush));
    painter.drawImage(area.topLeft(), buffer);
}

void drawCut(QImage &layer, const PageOp &op)
{
    // The extra pixel on each side leaves room for the antialiased edge of the lasso.
    const QRect area = pixelsWithin(op.lasso.boundingRect().adjusted(-1, -1, 1, 1), layer.rect());
    if (area.isEmpty())
        return;
    QPainterPath path;
    path.addPolygon(op.lasso);
    path.closeSubpath();
    // The piece is lifted before anything is cleared, or it would be a copy of the hole.
    QImage piece = blankLayerImage(area.size());
    {
        QPainter painter(&piece);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-area.topLeft());
        painter.setClipPath(path);
        painter.drawImage(0, 0, layer);
    }
    const bool keep = op.flags & PageOp::KeepOriginal;
    const bool clearOnly = op.flags & PageOp::ClearOnly;
    if (keep && clearOnly)
        return;
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!keep) {
        // Clear ignores the black and removes what the path covers, edge pixels in part. The
        // normal mode must be back before the piece is drawn, or the piece would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(path, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (clearOnly)
            return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The transform works in page coordinates, so the piece is drawn at its old corner: with a
    // shift of 25, a piece from x 10 lands at 35.
    painter.setTransform(op.transform);
    painter.drawImage(area.topLeft(), piece);
}

}  // namespace

QImage blankLayerImage(QSize size)
{
    // A new QImage has undefined pixels until it is filled.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage maskToColour(const QImage &mask, const QColor &colour)
{
    const QImage alpha = mask.format() == QImage::Format_Alpha8 ? mask : mask.convertToFormat(QImage::Format_Alpha8);
    QImage image = blankLayerImage(alpha.size());
    // At full alpha a premultiplied pixel equals the plain colour, so it can be stored without
    // conversion.
    const QRgb solid = colour.rgb() | 0xff000000u;
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *m = alpha.constScanLine(y);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x)
            if (m[x] != 0)
                line[x] = solid;
    }
    return image;
}

void drawOp(QImage &layerImage, const PageOp &op)
{
    switch (op.kind) {
    case PageOp::Picture:
        drawPicture(layerImage, op);
        break;
    case PageOp::Fill:
        drawFill(layerImage, op);
        break;
    case PageOp::Stroke:
        drawStrokeOp(layerImage, op);
        break;
    case PageOp::Cut:
        drawCut(layerImage, op);
        break;
    default:
        break;
    }
}

void rebuildLayer(NotebookPage &page, int i)
{
    if (i < 0 || i >= page.layers.size())
        return;
    PageLayer &layer = page.layers[i];
    layer.image = blankLayerImage(page.size);
    for (const PageOp &op : std::as_const(layer.ops))
        drawOp(layer.image, op);
}

QImage renderPage(const NotebookPage &page, bool withPaper, QSize size)
{
    // One negative side is enough: 70 x -5 gives the page size, not a width of 70.
    if (size.width() < 0 || size.height() < 0)
        size = page.size;
    // An empty size has nothing to draw into (and would scale the paper by 0).
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The paper gets the target rectangle and the horizontal scale directly, so it is drawn before
    // painter.scale; after it, the paper would be scaled twice.
    const double sx = double(size.width()) / page.size.width();
    if (withPaper)
        drawPaper(painter, QRectF(0, 0, size.width(), size.height()), page.paper, sx);
    painter.scale(sx, double(size.height()) / page.size.height());
    for (const PageLayer &layer : page.layers) {
        if (!layer.visible)
            continue;
        painter.setOpacity(layer.opacity);
        painter.drawImage(0, 0, layer.image);
    }
    return image;
}

QRectF segmentBounds(const PageOp &op, int i)
{
    if (i < 0 || i >= op.points.size())
        return QRectF();
    // Full-pressure width whatever the points say; the calligraphy nib
    // reaches 1.6 widths along each axis.
    double reach = brushWidth(op.brush, op.size, 1.0f);
    if (op.brush == QLatin1String("calligraphy"))
        reach *= 2.4;
    reach += 4;
    // Segment 0 has no point before it, so both ends are point 0 and the base is a square around
    // it.
    const InkPoint &a = op.points.at(std::max(i - 1, 0));
    const InkPoint &b = op.points.at(i);
    // The second point may lie left of or above the first. Without normalized() the sides would be
    // negative and the margin would go the wrong way.
    const QRectF base =
        QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized().adjusted(-reach, -reach, reach, reach);
    QRectF bounds;
    for (const QTransform &copy : symmetryTransforms(op.symmetry, op.centre))
        bounds |= copy.mapRect(base);
    return bounds;
}

QRectF opBounds(const PageOp &op, QSize pageSize)
{
    switch (op.kind) {
    case PageOp::Picture:
        return op.transform.mapRect(QRectF(0, 0, op.image.width(), op.image.height())).adjusted(-2, -2, 2, 2);
    case PageOp::Cut: {
        const QRectF lifted = op.lasso.boundingRect().adjusted(-2, -2, 2, 2);
        // A cut changes both the place it lifts from and the place it lands.
        return lifted | op.transform.mapRect(lifted);
    }
    case PageOp::Fill:
        return QRectF(op.offset, op.image.size());
    case PageOp::Stroke: {
        QRectF bounds;
        for (int i = 0; i < op.points.size(); ++i)
            bounds |= segmentBounds(op, i);
        return bounds;
    }
    default:
        return QRectF(QPointF(0, 0), pageSize);
    }
}

}  // namespace notebook
