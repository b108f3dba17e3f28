#pragma once
// Drawing ops onto layer rasters, rebuilding layers from their ops, rendering
// whole pages, and the page area an op touches.
#include <QImage>
#include <QRectF>
#include <QSize>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

void drawOp(QImage &layerImage, const PageOp &op);
// Replaces layer i's raster by its ops drawn onto a transparent page; an index
// that is no layer does nothing. savedKey is left alone.
void rebuildLayer(NotebookPage &page, int i);
// White, the paper when withPaper, then the visible layers scaled to fill the
// image. A negative size means the page size; an empty one gives a null image.
QImage renderPage(const NotebookPage &page, bool withPaper, QSize size);

QRectF opBounds(const PageOp &op, QSize pageSize);
// The area segment i of a stroke changes over all its symmetry copies; null
// when i is no point index.
QRectF segmentBounds(const PageOp &op, int i);

QImage blankLayerImage(QSize size);
// The colour at full alpha where the mask is not 0, transparent elsewhere.
QImage maskToColour(const QImage &mask, const QColor &colour);

}  // namespace notebook
