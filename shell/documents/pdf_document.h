#pragma once
// A PDF document open for reading, as the PDF page of the interface uses
// it: it opens the file named by `source`, renders pages fitted to an ink
// canvas or zoomed with a pan offset, and hands them to the canvas, which
// shows them under the person's notes. Pages next to the one shown stay
// cached, and the next page is rendered ahead once the pen has been still
// for a while. It also answers the reader's navigation questions (outline,
// links, content box) and writes copies with the notes burnt in. GUI thread
// only, except the static services, which any thread may call.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>

#include "platform/abi/pdf_engine_abi.h"

class InkCanvas;

class PdfDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY loaded)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY loaded)
    Q_PROPERTY(QString error READ error NOTIFY loaded)
    Q_PROPERTY(bool engineAvailable READ engineAvailable CONSTANT)
public:
    // How long the pen must have been still before the next page is
    // rendered ahead, and how often that is checked again while it is not.
    static constexpr int prefetchDelayMs = 3000;
    static constexpr int prefetchRetryMs = 1500;

    explicit PdfDocument(QObject *parent = nullptr);
    ~PdfDocument() override;
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    QString source() const { return source_; }
    void setSource(const QString &source);
    int pageCount() const { return pageCount_; }
    QString error() const { return error_; }
    bool engineAvailable() const;

    // The page fitted into the canvas: false when there is nothing to show.
    Q_INVOKABLE bool show(InkCanvas *canvas, int page);
    // The page at zoom, with (ox, oy) of the fitted view at the canvas's
    // top-left corner.
    Q_INVOKABLE bool showZoomed(InkCanvas *canvas, int page, double zoom, double ox, double oy);
    // Renders a zoomed view ahead; it is found again only when w and h are
    // the canvas's size.
    Q_INVOKABLE void prefetchZoomed(int page, double w, double h, double zoom, double ox, double oy);
    Q_INVOKABLE bool canZoom() const;
    // Width divided by height of a page; 0 when it cannot be told.
    Q_INVOKABLE double aspect(int page);

    // The bookmarks as a flat list of {title, page, level}, each before its
    // children; page is -1 for a bookmark without a target.
    Q_INVOKABLE QVariantList outline();
    // The link areas of a page shown fitted into a w x h view, as
    // {x, y, w, h} in view pixels with the target's "page" or "uri".
    Q_INVOKABLE QVariantList links(int page, double w, double h);
    // The part of a page shown fitted into a w x h view that holds its
    // content, with a small margin; empty when the page is blank.
    Q_INVOKABLE QRectF contentBox(int page, double w, double h);

    // Writes to dest a copy of the PDF at src with the strokes of the notes
    // file burnt into its pages; "" on success, else a sentence for the
    // person. dest (which may be src) keeps its content until the whole copy
    // is written.
    Q_INVOKABLE QString exportWithNotes(const QString &src, const QString &notesPath, const QString &dest);

    // The services below open their own copy of the document, so any thread
    // may call them, also while an item has the same file open.

    // The page count of the PDF at path; 0 when it cannot be opened.
    static int countPages(const QString &path);
    // Gets each rendered page; false stops the run.
    using PageSink = std::function<bool(const QImage &page)>;
    // Renders pages from to to (0-based, inclusive, clamped to the document)
    // each into an image of exactly size for printing, a page turned a
    // quarter when its orientation differs from the target's; "" on
    // success, else a sentence for the person.
    static QString renderPages(const QString &path, int from, int to, QSize size, const PageSink &onPage);
    // The text of each page of the PDF at path from the first, at most
    // maxPages pages; an empty list when no page has text.
    static QStringList pageTexts(const QString &path, int maxPages);

    // The cache key of a zoomed view: "page|WxH|zoom|ox|oy".
    static QString zoomKey(int page, QSize size, double zoom, double ox, double oy);

signals:
    void loaded();

private:
    void closeDocument();
    QImage renderFit(int page, QSize size);
    QImage renderZoomed(int page, QSize size, double zoom, double ox, double oy);
    void prefetchNext();
    bool hasPage(int page) const { return document_ && page >= 0 && page < pageCount_; }

    QString source_;
    QString error_;
    FPDF_DOCUMENT document_ = nullptr;
    int pageCount_ = 0;
    QHash<int, QImage> pageCache_;      // fitted renders at cacheSize_
    QHash<QString, QImage> zoomCache_;  // prefetched zoomed renders
    QHash<int, QRectF> boxCache_;       // content boxes at boxSize_
    QSizeF boxSize_{-1, -1};
    QSize cacheSize_{-1, -1};
    int prefetchPage_ = -1;
    QTimer prefetchTimer_;
};
