#pragma once
// The drawing item's pending selection: pixels lifted out of the current
// layer with the lasso, or a picture floating above the page. Nothing of it
// is in the page's ops until it is committed.
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

namespace notebook {

struct Selection {
    bool active = false;
    bool floating = false;  // a picture rather than lifted lasso pixels
    QPolygonF lasso;        // page points where the lasso was drawn
    QRect sourceRect;       // page pixels a lasso selection holds
    QImage image;           // premultiplied ARGB
    // Lasso: source page points to where they are shown now; floating:
    // picture pixels to page points.
    QTransform transform;
    QImage sourceRaster;    // lasso: the layer as it was before the lift
    quint32 mode = 0;       // the cut op's flags (keep original, clear only)

    // The selected pixels' rectangle before the transform.
    QRectF selectedRect() const
    {
        return floating ? QRectF(0, 0, image.width(), image.height()) : QRectF(sourceRect);
    }
    // That rectangle on the page: top-left, top-right, bottom-right, bottom-left.
    QPolygonF outline() const { return transform.map(QPolygonF(selectedRect())).first(4); }
    QPointF centre() const { return transform.map(selectedRect().center()); }
    // Where the image's own pixels land on the page.
    QTransform imageToPage() const
    {
        return floating ? transform : QTransform::fromTranslate(sourceRect.left(), sourceRect.top()) * transform;
    }
};

}  // namespace notebook
