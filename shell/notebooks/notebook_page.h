#pragma once
// The in-memory notebook page: a stack of raster layers, each the result of
// replaying its ops onto a transparent image of the page size. The ops are
// the truth; the rasters are what the page shows and what its caches hold.
// Every coordinate is a pixel of the page (origin top left, y down).
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QSize>
#include <QString>
#include <QTransform>

namespace notebook {

struct InkPoint {
    float x = 0;
    float y = 0;
    float pressure = 0;  // 0..1
};

// One record for every kind of op; the fields a kind does not use keep their
// defaults.
struct PageOp {
    enum Kind : quint32 { Stroke = 0, Fill = 1, Picture = 2, Cut = 3 };
    // Cut flags: keep the lifted content also in its old place; only clear.
    enum CutFlag : quint32 { KeepOriginal = 1, ClearOnly = 2 };

    quint32 kind = Stroke;
    qint32 n = 0;  // the page's seq when the op was made
    QString brush = QStringLiteral("ink");
    QColor colour = Qt::black;
    float size = 4.0f;
    float opacity = 1.0f;
    QList<InkPoint> points;
    quint32 symmetry = 0;
    QPointF centre;
    QString asset;      // file name in the notebook's assets folder
    QImage image;       // picture: premultiplied ARGB; fill: 8-bit alpha mask
    QPoint offset;      // fill: page position of the mask's top-left pixel
    QTransform transform;
    QPolygonF lasso;
    quint32 flags = 0;
};

struct PageLayer {
    QString name;
    bool visible = true;
    float opacity = 1.0f;
    QImage image;  // page size, premultiplied ARGB
    QList<PageOp> ops;
    // The raster's cacheKey() when it was last written to or read from its
    // cache file, and the layer index that file belongs to: a layer that has
    // moved to another index must rewrite its cache, or the page would reopen
    // with the pixels of whichever layer used to live there.
    qint64 savedKey = 0;
    int savedIndex = -1;
};

struct NotebookPage {
    QSize size;
    QString paper = QStringLiteral("blank");
    QList<PageLayer> layers;  // bottom first
    qint32 seq = 1;           // the n of the next new op
};

// Resets page to one visible, empty, unsaved layer "Layer 1" of the size.
void addDefaultLayer(NotebookPage &page, QSize size, const QString &paper);

}  // namespace notebook
