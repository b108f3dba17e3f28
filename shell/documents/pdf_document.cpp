#include "shell/documents/pdf_document.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/core/display/client_bridge.h"
#include "shell/core/ink/ink_canvas.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_strong_text.h"

namespace {

constexpr FPDF_DWORD white = 0xFFFFFFFF;

// Width and height in points of a loaded page, when both are usable.
bool pageSize(const Pdfium &api, FPDF_PAGE page, double &width, double &height)
{
    width = api.FPDF_GetPageWidthF(page);
    height = api.FPDF_GetPageHeightF(page);
    // A page of zero (or no finite) size would make the fitting scale
    // infinite, and its pixel size undefined.
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

// The fitted pixel length of a side: the fraction dropped, at least 1.
int fittedLength(double points, double scale) { return std::max(1, int(std::floor(points * scale))); }

// Renders a loaded page into the image's own memory through a white-filled
// engine bitmap; draw makes the render call. False when the engine could
// not wrap the memory.
template <typename Draw>
bool renderInto(const Pdfium &api, QImage &image, Draw draw)
{
    FPDF_BITMAP bitmap = api.FPDFBitmap_CreateEx(image.width(), image.height(), PdfBitmapBGRx, image.bits(),
                                                 int(image.bytesPerLine()));
    if (!bitmap)
        return false;
    api.FPDFBitmap_FillRect(bitmap, 0, 0, image.width(), image.height(), white);
    draw(bitmap);
    api.FPDFBitmap_Destroy(bitmap);
    return true;
}

// Drops every entry more than one page away from page.
template <typename Hash, typename PageOf>
void keepNeighbours(Hash &cache, int page, PageOf pageOf)
{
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
}

namespace {

// Loads the page under the engine lock, shows its strong text and hands its
// size to draw, which renders it; the page is closed on every path.
template <typename Draw>
QImage renderLoadedPage(const Pdfium &api, FPDF_DOCUMENT document, int page, Draw draw)
{
    PdfEngineLock lock;
    FPDF_PAGE loaded = api.FPDF_LoadPage(document, page);
    if (!loaded)
        return {};
    QImage image;
    double pw = 0, ph = 0;
    if (pageSize(api, loaded, pw, ph)) {
        strongPageText(api, loaded);
        image = draw(loaded, pw, ph);
    }
    api.FPDF_ClosePage(loaded);
    return image;
}

}  // namespace

QImage PdfDocument::renderFit(int page, QSize size)
{
    if (!document_ || size.width() <= 0 || size.height() <= 0)
        return {};
    const Pdfium &api = pdfiumApi();
    return renderLoadedPage(api, document_, page, [&](FPDF_PAGE loaded, double pw, double ph) {
        const double scale = std::min(size.width() / pw, size.height() / ph);
        // A canvas too large for memory gives a null image, never a render
        // into memory that is not there.
        QImage image(fittedLength(pw, scale), fittedLength(ph, scale), QImage::Format_RGB32);
        const bool rendered = !image.isNull() && renderInto(api, image, [&](FPDF_BITMAP bitmap) {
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
        const double fit = std::min(size.width() / pw, size.height() / ph);
        const double left = std::round((size.width() - fittedLength(pw, fit)) / 2.0);
        const FS_MATRIX matrix{float(fit * zoom), 0, 0, float(fit * zoom), float((left - ox) * zoom),
                               float(-oy * zoom)};
        const FS_RECTF clip{0, 0, float(size.width()), float(size.height())};
        QImage image(size, QImage::Format_RGB32);
        const bool rendered = !image.isNull() && renderInto(api, image, [&](FPDF_BITMAP bitmap) {
            api.FPDF_RenderPageBitmapWithMatrix(bitmap, loaded, &matrix, &clip, PdfRenderAnnotations);
        });
        return rendered ? image : QImage();
    });
}

QString PdfDocument::zoomKey(int page, QSize size, double zoom, double ox, double oy)
{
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
        pageCache_.clear();
        cacheSize_ = target;
        image = renderFit(page, target);
    }
    keepNeighbours(pageCache_, page, [](int key) { return key; });
    pageCache_.insert(page, image);
    canvas->setBackgroundImage(image);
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
    if (!(height > 0))
        return 0;
    return double(width / height);
}

QStringList PdfDocument::pageTexts(const QString &path, int maxPages)
{
    const Pdfium &api = pdfiumApi();
    if (!api.ok || !api.hasPageTexts())
        return {};
    FPDF_DOCUMENT document = nullptr;
    int count = 0;
    {
        PdfEngineLock lock;
        document = api.FPDF_LoadDocument(path.toLocal8Bit().constData(), nullptr);
        if (!document)
            return {};
        count = api.FPDF_GetPageCount(document);
    }

    // The lock is taken per page, so the GUI thread's renders go on between
    // the pages of a long document.
    QStringList texts;
    bool anyText = false;
    for (int i = 0; i < std::min(maxPages, count); ++i) {
        QString text;
        {
            PdfEngineLock lock;
            if (FPDF_PAGE page = api.FPDF_LoadPage(document, i)) {
                if (FPDF_TEXTPAGE textPage = api.FPDFText_LoadPage(page)) {
                    const int chars = api.FPDFText_CountChars(textPage);
                    if (chars > 0) {
                        std::vector<unsigned short> buffer(std::size_t(chars) + 1, 0);
                        const int units = api.FPDFText_GetText(textPage, 0, chars, buffer.data());
                        // Never past the buffer, whatever count the engine reports.
                        const int length = std::clamp(units - 1, 0, chars);
                        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), length);
                    }
                    api.FPDFText_ClosePage(textPage);
                }
                api.FPDF_ClosePage(page);
            }
        }
        anyText = anyText || !text.trimmed().isEmpty();
        texts.append(text);
    }
    {
        PdfEngineLock lock;
        api.FPDF_CloseDocument(document);
    }
    return anyText ? texts : QStringList();
}
