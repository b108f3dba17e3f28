// The pending selection of the drawing item: lasso pixels lifted out of the
// current layer or a floating picture (pasted, imported, typed, recoloured),
// the pen gestures that move, scale and turn it, and its commit into one op
// and one undo step.
#include <QDateTime>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "shell/notebooks/clipboard.h"
#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/text_picture.h"

using namespace notebook;

namespace {

// Keeps one pending selection whose transform is edited while the page's op list stays as it is. A
// lasso selection stores the whole layer raster in sourceRaster and cuts a hole in the live one; a
// floating picture leaves the layer alone until it is committed. commitSelection() puts the stored
// raster back and draws one op on it, cancelSelection() just puts it back, so resetting a lasso
// selection without restoring the raster would leave the hole behind. A new floating picture
// commits the pending selection first. In a drag, pressSelection() records the start and
// moveSelection() works from that record.
constexpr double kLassoStep = 3;
// Area of the lasso's bounding box in page units: 20 x 20 passes, 19 x 20 = 380 is dropped.
constexpr double kSmallestLassoArea = 400;
// Measured in item coordinates, so the handles take the same reach on screen whatever the view
// transform.
constexpr double kHandleReach = 45;
constexpr double kRepaintMargin = 90;
constexpr double kDuplicateOffset = 40;
constexpr double kPasteOffset = 30;

QPainterPath closedPath(const QPolygonF &points)
{
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    return path;
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace

bool DrawingCanvas::hasClip() const
{
    return !drawingClipboard().image.isNull();
}

void DrawingCanvas::resetSelection()
{
    selection = Selection();
}

void DrawingCanvas::finishSelectionChange()
{
    emit selectionChanged();
    redrawAll();
    emit needsCleanRefresh();
}

QRect DrawingCanvas::selectionViewRect() const
{
    return viewTransform().map(selectionPolygon()).boundingRect().toAlignedRect();
}

// Recomposes the places before and after a change together; without the old one a trail would stay
// on screen. Callers must take selectionViewRect() before they touch the transform.
void DrawingCanvas::repaintSelection(const QRect &oldViewRect)
{
    const int m = int(kRepaintMargin);
    const QRect r = (oldViewRect | selectionViewRect()).adjusted(-m, -m, m, m) & itemBounds();
    composeView(r);
    update(r);
}

void DrawingCanvas::startLasso(QPointF p)
{
    lassoing = true;
    // The first point is stored at once because addLassoPoint() compares with the last one and
    // needs a list that is not empty.
    lassoPoints = QPolygonF({p});
}

void DrawingCanvas::addLassoPoint(QPointF p)
{
    if (distance(p, lassoPoints.constLast()) <= kLassoStep)
        return;
    const QRect old = toItemRect(lassoPoints.boundingRect());
    lassoPoints.append(p);
    update(old | toItemRect(lassoPoints.boundingRect()));
}

void DrawingCanvas::lassoToSelection()
{
    lassoing = false;
    const QRectF box = lassoPoints.boundingRect();
    const QRect damage = toItemRect(box.adjusted(-6, -6, 6, 6));
    // At least five points are needed, so a tap or a tiny loop only wipes its outline and leaves
    // the layer unchanged.
    if (lassoPoints.size() <= 4 || box.width() * box.height() < kSmallestLassoArea || !validLayer(layer)) {
        lassoPoints.clear();
        update(damage);
        return;
    }
    resetSelection();
    selection.active = true;
    selection.lasso = lassoPoints;
    QImage &raster = current.layers[layer].image;
    // One pixel more on each side leaves room for the antialiased edge; the cut with the raster
    // keeps the rectangle on the page.
    selection.sourceRect = box.toAlignedRect().adjusted(-1, -1, 1, 1) & raster.rect();
    // QImage shares pixels until one side is written: painting the hole below detaches the live
    // raster and leaves this copy whole.
    selection.sourceRaster = raster;
    const QPainterPath path = closedPath(lassoPoints);
    selection.image = QImage(selection.sourceRect.size(), QImage::Format_ARGB32_Premultiplied);
    selection.image.fill(Qt::transparent);
    {
        QPainter painter(&selection.image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Shifts page coordinates so that the lasso path and the raster can both be given as they
        // are on the page.
        painter.translate(-selection.sourceRect.topLeft());
        painter.setClipPath(path);
        painter.drawImage(0, 0, raster);
    }
    {
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing);
        // Clear mode makes the covered pixels transparent; the black brush lends only its
        // coverage.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(path, Qt::black);
    }
    lassoPoints.clear();
    composeView(damage);
    update(damage);
    emit selectionChanged();
}

void DrawingCanvas::beginFloating(const QImage &image, const QTransform &transform)
{
    if (image.isNull() || current.layers.isEmpty())
        return;
    // A selection still pending becomes an op of its own here instead of being overwritten.
    commitSelection();
    resetSelection();
    selection.active = true;
    selection.floating = true;
    selection.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    selection.transform = transform;
    finishSelectionChange();
}

void DrawingCanvas::commitSelection()
{
    if (!selection.active)
        return;
    // Without a valid layer there is nothing to draw on, so the selection is dropped.
    if (!validLayer(layer)) {
        cancelSelection();
        return;
    }
    PageOp op;
    op.n = current.seq++;
    op.transform = selection.transform;
    QImage &raster = current.layers[layer].image;
    if (selection.floating) {
        op.kind = PageOp::Picture;
        op.image = selection.image;
        op.opacity = 1;
        op.asset = QStringLiteral("picture-%1-%2.png").arg(QDateTime::currentMSecsSinceEpoch()).arg(op.n);
    } else {
        op.kind = PageOp::Cut;
        op.lasso = selection.lasso;
        op.flags = selection.mode;
        // The cut lifts, clears and redraws by itself from the untouched layer.
        raster = selection.sourceRaster;
    }
    UndoStep step;
    step.layer = layer;
    step.rect = opBounds(op, current.size).toAlignedRect() & raster.rect();
    // Copied after the raster was restored and before the op is drawn, so undo returns to the
    // layer as it was before the lasso, not to the one with the hole.
    step.before = raster.copy(step.rect);
    drawOp(raster, op);
    step.op = op;
    current.layers[layer].ops.append(std::move(op));
    resetSelection();
    pushUndoStep(std::move(step));
    finishSelectionChange();
}

void DrawingCanvas::cancelSelection()
{
    if (!selection.active)
        return;
    // A floating picture never changed the raster and has no sourceRaster to put back.
    if (!selection.floating && validLayer(layer))
        current.layers[layer].image = selection.sourceRaster;
    resetSelection();
    finishSelectionChange();
}

void DrawingCanvas::deleteSelection()
{
    if (!selection.active)
        return;
    // A floating picture is not in the layer yet, so dropping it needs no op and leaves no undo
    // step.
    if (selection.floating) {
        cancelSelection();
        return;
    }
    selection.mode = PageOp::ClearOnly;
    selection.transform = QTransform();
    commitSelection();
}

void DrawingCanvas::duplicateSelection()
{
    if (!selection.active || selection.floating || !validLayer(layer))
        return;
    const QRect old = selectionViewRect();
    // Fills the hole again, so the original shows under the copy; KeepOriginal carries the same
    // choice into the op.
    current.layers[layer].image = selection.sourceRaster;
    selection.mode |= PageOp::KeepOriginal;
    selection.transform = selection.transform * QTransform::fromTranslate(kDuplicateOffset, kDuplicateOffset);
    repaintSelection(old);
    emit message(tr("Copy made: move it where you want it"));
}

void DrawingCanvas::flipSelection()
{
    if (!selection.active)
        return;
    const QRect old = selectionViewRect();
    const QPointF c = selection.selectedRect().center();
    const QTransform mirror =
        QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(-1, 1) * QTransform::fromTranslate(c.x(), c.y());
    // The mirror comes first in the product, so it acts before the scale and turn: a turned
    // selection flips along its own axis. With the centre at x = 100, x = 80 goes to 120.
    selection.transform = mirror * selection.transform;
    repaintSelection(old);
}

void DrawingCanvas::recolourSelection(const QColor &c)
{
    if (!selection.active || selection.image.isNull())
        return;
    QImage image = selection.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int red = c.red();
    const int green = c.green();
    const int blue = c.blue();
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            // Premultiplied pixels need the colour scaled by alpha: red 200 at alpha 128 is stored
            // as 128 * 200 / 255 = 100. Alpha is kept, so soft edges stay soft.
            if (a > 0)
                row[x] = qRgba(a * red / 255, a * green / 255, a * blue / 255, a);
        }
    }
    if (selection.floating) {
        selection.image = image;
        redrawAll();
        emit needsCleanRefresh();
        return;
    }
    // Read now, because both branches below reset the selection that holds it.
    const QTransform placed = selection.imageToPage();
    // For a duplicate the original stays, so its raster is restored and no op is made. Otherwise a
    // ClearOnly op removes the old pixels, and the recoloured picture becomes a second op when it
    // is committed.
    if (selection.mode & PageOp::KeepOriginal) {
        if (validLayer(layer))
            current.layers[layer].image = selection.sourceRaster;
        resetSelection();
    } else {
        selection.mode = PageOp::ClearOnly;
        selection.transform = QTransform();
        commitSelection();
    }
    beginFloating(image, placed);
}

void DrawingCanvas::copySelection()
{
    if (!selection.active || selection.image.isNull())
        return;
    drawingClipboard() = Clip{selection.image, selection.imageToPage()};
    emit selectionChanged();
    emit message(tr("Copied: Paste puts it on any page"));
}

bool DrawingCanvas::paste()
{
    const Clip clip = drawingClipboard();
    if (clip.image.isNull())
        return false;
    QTransform placed = clip.transform * QTransform::fromTranslate(kPasteOffset, kPasteOffset);
    const QRectF shown = placed.mapRect(QRectF(clip.image.rect()));
    const QRectF overlap = shown & QRectF(QPointF(0, 0), QSizeF(current.size));
    // A clip that would land wholly off this page, say from a larger one, goes near the top left
    // corner instead; this also drops its scale and turn.
    if (overlap.width() <= 0 || overlap.height() <= 0)
        placed = QTransform::fromTranslate(40, 40);
    beginFloating(clip.image, placed);
    return true;
}

bool DrawingCanvas::importImage(const QString &path)
{
    const QImage image = readPicture(path);
    if (image.isNull() || current.layers.isEmpty())
        return false;
    const double w = current.size.width();
    const double h = current.size.height();
    // The smaller ratio fits both sides into 70% of the page, and small pictures are enlarged too.
    // A 2000 x 1000 picture on a 1000 x 1400 page gets min(0.35, 0.98) = 0.35, so 700 x 350 at
    // (150, 525).
    const double e = std::min(w * 0.7 / image.width(), h * 0.7 / image.height());
    beginFloating(image, QTransform::fromScale(e, e) * QTransform::fromTranslate((w - image.width() * e) / 2,
                                                                                   (h - image.height() * e) / 2));
    return true;
}

bool DrawingCanvas::placeText(const QString &text, const QColor &colour, double px, const QString &family)
{
    if (current.layers.isEmpty())
        return false;
    const QImage image = renderTextPicture(text, colour, px, family, current.size.width() * 0.8);
    if (image.isNull())
        return false;
    const QPointF centre = toPage(QPointF(width() / 2, height() / 2));
    auto place = [](double c, int extent, int pageExtent) {
        // Text as large as the page or larger starts at 0; std::clamp below needs an upper bound
        // that is not under the lower one.
        if (extent >= pageExtent)
            return 0.0;
        return std::clamp(c - extent / 2.0, 0.0, double(pageExtent - extent));
    };
    beginFloating(image, QTransform::fromTranslate(place(centre.x(), image.width(), current.size.width()),
                                                   place(centre.y(), image.height(), current.size.height())));
    return true;
}

void DrawingCanvas::pressSelection(QPointF p)
{
    const QTransform t = viewTransform();
    const QPolygonF q = t.map(selectionPolygon());
    const QPointF itemPoint = t.map(p);
    dragStart = p;
    dragStartTransform = selection.transform;
    // The handles are tested before the inside, since their reach extends into the polygon and a
    // small selection could otherwise only be moved. The drag modes are 1 move, 2 scale, 3 turn
    // and 0 none.
    if (distance(itemPoint, q[2]) <= kHandleReach)
        selectionDrag = 2;
    else if (distance(itemPoint, rotationGrip(q, t.map(selectionCentre()))) <= kHandleReach)
        selectionDrag = 3;
    else if (selectionPolygon().containsPoint(p, Qt::OddEvenFill))
        selectionDrag = 1;
    else {
        // A press elsewhere settles the selection, and with the lasso tool the same press begins
        // the next loop.
        commitSelection();
        selectionDrag = 0;
        if (tool_ == QLatin1String("lasso"))
            startLasso(p);
    }
}

void DrawingCanvas::moveSelection(QPointF p)
{
    const QRect old = selectionViewRect();
    // The centre as it was at the press stays the fixed point for scaling and turning. Each move
    // starts again from dragStartTransform, so rounding does not build up over a long drag.
    const QPointF c0 = dragStartTransform.map(selection.selectedRect().center());
    auto about = [c0](const QTransform &change) {
        return QTransform::fromTranslate(-c0.x(), -c0.y()) * change * QTransform::fromTranslate(c0.x(), c0.y());
    };
    if (selectionDrag == 1) {
        const QPointF by = p - dragStart;
        selection.transform = dragStartTransform * QTransform::fromTranslate(by.x(), by.y());
    } else if (selectionDrag == 2) {
        const double from = distance(dragStart, c0);
        // The ratio of the distances to the centre: pressed at 100 and now at 150 gives 1.5. A
        // press within 1 unit of the centre avoids the division, and the clamp keeps the scale
        // from reaching zero, which could not be undone by a later drag.
        const double k = std::clamp(from > 1 ? distance(p, c0) / from : distance(p, c0), 0.05, 20.0);
        selection.transform = dragStartTransform * about(QTransform::fromScale(k, k));
    } else if (selectionDrag == 3) {
        // The angle swept around the centre since the press, so the selection does not jump when
        // the grip is first touched.
        const double a = std::atan2(p.y() - c0.y(), p.x() - c0.x()) - std::atan2(dragStart.y() - c0.y(), dragStart.x() - c0.x());
        selection.transform = dragStartTransform * about(QTransform().rotateRadians(a));
    }
    repaintSelection(old);
}
