/*
 * Opens a PDF through the engine functions that pdfiumApi() supplies and turns its pages into
 * images for the ink canvas. show() and showZoomed() look in their own cache first and render on a
 * miss; show() also starts a timer that later renders the following page. Calls into the engine
 * run under PdfEngineLock, which is taken anew for each piece of work. A new source closes the old
 * document and empties the caches first, since their keys hold page numbers but no file name.
 */
#include "shell/documents/pdf_document.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "shell/core/display/client_bridge.h"
#include "shell/core/ink/ink_canvas.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_page.h"
#include "shell/documents/pdf_strong_text.h"

namespace {

// Drops every entry more than one page away from page.
template <typename Hash, typename PageOf>
void keepNeighbours(Hash &cache, int page, PageOf pageOf)
{
    // Page 5 keeps 4, 5 and 6. erase() hands back the next entry, so the loop must not step as
    // well.
    for (auto it = cache.begin(); it != cache.end();) {
        if (std::abs(pageOf(it.key()) - page) >= 2)
            it = cache.erase(it);
        else
            ++it;
    }
}

int pageOfKey(const QString &key) { return key.section(QLatin1Char('|'), 0, 0).toInt(); }

QSize roundedSize(double width, double height) { return QSize(qRound(width), qRound(height)); }

}  // namespace

PdfDocument::PdfDocument(QObject *parent) : QObject(parent), prefetchTimer_(this)
{
    prefetchTimer_.setObjectName(QStringLiteral("prefetchTimer"));
    prefetchTimer_.setSingleShot(true);
    connect(&prefetchTimer_, &QTimer::timeout, this, &PdfDocument::prefetchNext);
}

PdfDocument::~PdfDocument() { closeDocument(); }

bool PdfDocument::engineAvailable() const { return pdfiumApi().ok; }

bool PdfDocument::canZoom() const { return pdfiumApi().FPDF_RenderPageBitmapWithMatrix != nullptr; }

void PdfDocument::setSource(const QString &source)
{
    // Setting the same path again does nothing, not even a signal; to read a file anew the source
    // has to change in between.
    if (source == source_)
        return;
    closeDocument();
    source_ = source;
    error_.clear();

    const Pdfium &api = pdfiumApi();
    if (!api.ok) {
        error_ = tr("The PDF reader is missing from this Vellora install.");
    } else if (!source_.isEmpty()) {
        unsigned long failure = 0;
        {
            // The failure code is read under the same lock as the load, since another thread's
            // engine call could replace it in between.
            PdfEngineLock lock;
            document_ = api.FPDF_LoadDocument(source_.toLocal8Bit().constData(), nullptr);
            if (document_)
                pageCount_ = std::max(0, api.FPDF_GetPageCount(document_));
            else
                failure = api.FPDF_GetLastError();
        }
        if (!document_) {
            if (failure == PdfErrorPassword)
                error_ = tr("This PDF is protected with a password.");
            else if (failure == PdfErrorFormat)
                error_ = tr("This file isn't a PDF, or it's damaged.");
            else
                error_ = tr("This PDF couldn't be opened.");
        }
    }
    // Sent on failure and for an empty source too, once path, page count and error are all
    // settled, as these properties share the signal.
    emit loaded();
}

void PdfDocument::closeDocument()
{
    const Pdfium &api = pdfiumApi();
    if (document_ && api.ok) {
        PdfEngineLock lock;
        api.FPDF_CloseDocument(document_);
    }
    document_ = nullptr;
    pageCount_ = 0;
    pageCache_.clear();
    zoomCache_.clear();
    boxCache_.clear();
}

namespace {

// Loads the page under the engine lock, shows its strong text and hands its
// size to draw, which renders it; the page is closed on every path.
template <typename Draw>
QImage renderLoadedPage(const Pdfium &api, FPDF_DOCUMENT document, int page, Draw draw)
{
    // The lock is declared before the page and so outlives it: the page is closed while the lock
    // is still held.
    PdfEngineLock lock;
    pdfpage::LoadedPage loaded(api, document, page);
    double pw = 0, ph = 0;
    if (!loaded || !pdfpage::pageSize(api, loaded.get(), pw, ph))
        return {};
    strongPageText(api, loaded.get());
    return draw(loaded.get(), pw, ph);
}

}  // namespace

QImage PdfDocument::renderFit(int page, QSize size)
{
    if (!document_ || size.width() <= 0 || size.height() <= 0)
        return {};
    const Pdfium &api = pdfiumApi();
    return renderLoadedPage(api, document_, page, [&](FPDF_PAGE loaded, double pw, double ph) {
        const pdfpage::FittedPage fitted = pdfpage::fitInto(pw, ph, size.width(), size.height());
        // A canvas too large for memory gives a null image, never a render
        // into memory that is not there.
        QImage image(fitted.width, fitted.height, QImage::Format_RGB32);
        const bool rendered = pdfpage::renderInto(api, image, PdfBitmapBGRx, true, [&](FPDF_BITMAP bitmap) {
            api.FPDF_RenderPageBitmap(bitmap, loaded, 0, 0, image.width(), image.height(), 0, PdfRenderAnnotations);
        });
        return rendered ? image : QImage();
    });
}

QImage PdfDocument::renderZoomed(int page, QSize size, double zoom, double ox, double oy)
{
    const Pdfium &api = pdfiumApi();
    if (!hasPage(page) || !api.FPDF_RenderPageBitmapWithMatrix || size.width() <= 0 || size.height() <= 0)
        return {};
    return renderLoadedPage(api, document_, page, [&](FPDF_PAGE loaded, double pw, double ph) {
        const pdfpage::FittedPage fitted = pdfpage::fitInto(pw, ph, size.width(), size.height());
        const double scale = fitted.scale * zoom;
        // Maps a page point to (fitted position - offset) * zoom. With left 20, ox 50 and zoom 2
        // the shift is -60, so the point at 50 of the fitted view, 30 into the page, lands on 60 -
        // 60 = 0, the canvas's left edge.
        const FS_MATRIX matrix{float(scale), 0, 0, float(scale), float((fitted.left - ox) * zoom), float(-oy * zoom)};
        const FS_RECTF clip{0, 0, float(size.width()), float(size.height())};
        QImage image(size, QImage::Format_RGB32);
        const bool rendered = pdfpage::renderInto(api, image, PdfBitmapBGRx, true, [&](FPDF_BITMAP bitmap) {
            api.FPDF_RenderPageBitmapWithMatrix(bitmap, loaded, &matrix, &clip, PdfRenderAnnotations);
        });
        return rendered ? image : QImage();
    });
}

QString PdfDocument::zoomKey(int page, QSize size, double zoom, double ox, double oy)
{
    // The page must stay first, as pageOfKey() reads it from there. Rounding lets nearly equal
    // views share an entry: an ox of 10.04 and one of 10 both give 10.0.
    return QStringLiteral("%1|%2x%3|%4|%5|%6")
        .arg(page)
        .arg(size.width())
        .arg(size.height())
        .arg(zoom, 0, 'f', 3)
        .arg(ox, 0, 'f', 1)
        .arg(oy, 0, 'f', 1);
}

bool PdfDocument::show(InkCanvas *canvas, int page)
{
    if (!canvas || !hasPage(page))
        return false;
    const QSize target = roundedSize(canvas->width(), canvas->height());
    QImage image;
    if (target == cacheSize_) {
        image = pageCache_.contains(page) ? pageCache_.take(page) : renderFit(page, target);
    } else {
        // Images made for another canvas size are no use. cacheSize_ starts at -1 x -1, so a first
        // call normally comes here.
        pageCache_.clear();
        cacheSize_ = target;
        image = renderFit(page, target);
    }
    keepNeighbours(pageCache_, page, [](int key) { return key; });
    pageCache_.insert(page, image);
    canvas->setBackgroundImage(image);
    // May be one past the last page, which prefetchNext() turns down. Starting the timer again
    // restarts it, so quick page turns put the prefetch off until 3 seconds after the last.
    prefetchPage_ = page + 1;
    prefetchTimer_.start(prefetchDelayMs);
    return !image.isNull();
}

void PdfDocument::prefetchNext()
{
    // Rendering holds the GUI thread for a whole page: never while the
    // person writes, nor just after.
    if (ClientBridge::instance && ClientBridge::instance->msSinceInk() < prefetchDelayMs) {
        prefetchTimer_.start(prefetchRetryMs);
        return;
    }
    const int target = prefetchPage_;
    // The document or the cache may have changed since the timer was started, so all is checked
    // anew.
    if (!hasPage(target) || pageCache_.contains(target) || cacheSize_.width() <= 0 || cacheSize_.height() <= 0)
        return;
    pageCache_.insert(target, renderFit(target, cacheSize_));
}

bool PdfDocument::showZoomed(InkCanvas *canvas, int page, double zoom, double ox, double oy)
{
    if (!canvas || !hasPage(page) || !canZoom())
        return false;
    const QSize target = roundedSize(canvas->width(), canvas->height());
    if (target.width() < 1 || target.height() < 1)
        return false;
    const QString key = zoomKey(page, target, zoom, ox, oy);
    // A prefetched view is used up: it leaves the cache and isn't put back.
    const QImage image =
        zoomCache_.contains(key) ? zoomCache_.take(key) : renderZoomed(page, target, zoom, ox, oy);
    if (image.isNull())
        return false;
    keepNeighbours(zoomCache_, page, pageOfKey);
    canvas->setBackgroundImage(image);
    return true;
}

void PdfDocument::prefetchZoomed(int page, double w, double h, double zoom, double ox, double oy)
{
    const QSize size = roundedSize(w, h);
    if (!hasPage(page) || size.width() <= 0 || size.height() <= 0)
        return;
    const QString key = zoomKey(page, size, zoom, ox, oy);
    if (zoomCache_.contains(key))
        return;
    // Leaves at most two entries, so the cache holds three at most after the insert. A QHash has
    // no order, so the one dropped need not be the oldest.
    while (zoomCache_.size() > 2)
        zoomCache_.erase(zoomCache_.begin());
    const QImage image = renderZoomed(page, size, zoom, ox, oy);
    if (!image.isNull())
        zoomCache_.insert(key, image);
}

double PdfDocument::aspect(int page)
{
    if (!hasPage(page))
        return 0;
    const Pdfium &api = pdfiumApi();
    float width = 0, height = 0;
    {
        PdfEngineLock lock;
        FPDF_PAGE loaded = api.FPDF_LoadPage(document_, page);
        if (!loaded)
            return 0;
        width = api.FPDF_GetPageWidthF(loaded);
        height = api.FPDF_GetPageHeightF(loaded);
        // Closed on every path, not only when the page has a height.
        api.FPDF_ClosePage(loaded);
    }
    // Written this way round so that a height that is not a number also gives 0.
    if (!(height > 0))
        return 0;
    return double(width / height);
}
