// The PDF services that work on a file rather than on the item's open
// document: page counts, renders for printing and page texts for the file
// search. Each opens its own engine document and closes it again, and takes
// the engine lock per page, so the GUI thread's renders go on between the
// pages of a long run.
#include <QtGlobal>

#include <algorithm>
#include <vector>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_page.h"

namespace {

// An engine document opened from a path, closed under the lock when it goes
// out of scope.
class OpenedFile {
public:
    OpenedFile(const Pdfium &api, const QString &path) : api_(api)
    {
        PdfEngineLock lock;
        document_ = api.FPDF_LoadDocument(path.toLocal8Bit().constData(), nullptr);
        if (document_)
            pageCount_ = std::max(0, api.FPDF_GetPageCount(document_));
    }
    ~OpenedFile()
    {
        if (document_) {
            PdfEngineLock lock;
            api_.FPDF_CloseDocument(document_);
        }
    }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    explicit operator bool() const { return document_ != nullptr; }
    FPDF_DOCUMENT get() const { return document_; }
    int pageCount() const { return pageCount_; }

private:
    const Pdfium &api_;
    FPDF_DOCUMENT document_ = nullptr;
    int pageCount_ = 0;
};

// Where a page of pw x ph points lies on a print target of size, and
// whether it is turned a quarter clockwise to match the target's
// orientation (square counts as upright).
struct PrintPlacement {
    QRect area;
    bool turned = false;
};

PrintPlacement placeForPrint(double pw, double ph, QSize size)
{
    const double w = size.width(), h = size.height();
    PrintPlacement placement;
    placement.turned = (ph < pw) != (h < w);
    int aw = 0, ah = 0;
    if (placement.turned) {
        const double scale = std::min(h / pw, w / ph);
        aw = pdfpage::fittedLength(ph, scale);
        ah = pdfpage::fittedLength(pw, scale);
    } else {
        const double scale = std::min(w / pw, h / ph);
        aw = pdfpage::fittedLength(pw, scale);
        ah = pdfpage::fittedLength(ph, scale);
    }
    placement.area = QRect((size.width() - aw) / 2, (size.height() - ah) / 2, aw, ah);
    return placement;
}

}  // namespace

int PdfDocument::countPages(const QString &path)
{
    const Pdfium &api = pdfiumApi();
    if (!api.ok)
        return 0;
    const OpenedFile document(api, path);
    return document.pageCount();
}

QString PdfDocument::renderPages(const QString &path, int from, int to, QSize size, const PageSink &onPage)
{
    const Pdfium &api = pdfiumApi();
    if (!api.ok)
        return tr("The PDF engine isn't installed.");
    const OpenedFile document(api, path);
    if (!document)
        return tr("The PDF couldn't be opened.");

    const int last = document.pageCount() - 1;
    const int first = std::max(0, std::min(from, last));
    const int end = std::max(first, std::min(to, last));
    for (int p = first; p <= end; ++p) {
        QImage image(size, QImage::Format_RGB32);
        {
            PdfEngineLock lock;
            pdfpage::LoadedPage page(api, document.get(), p);
            // A target too large for memory (or of no size) gives a null
            // image, which is never handed to the engine.
            if (!page || image.isNull())
                return tr("Page %1 couldn't be read.").arg(p + 1);
            image.fill(Qt::white);
            double pw = 0, ph = 0;
            // A page of no size stays a white sheet, keeping the pages that
            // follow in their places.
            if (pdfpage::pageSize(api, page.get(), pw, ph)) {
                const PrintPlacement placement = placeForPrint(pw, ph, size);
                pdfpage::renderInto(api, image, PdfBitmapBGRx, false, [&](FPDF_BITMAP bitmap) {
                    api.FPDF_RenderPageBitmap(bitmap, page.get(), placement.area.x(), placement.area.y(),
                                              placement.area.width(), placement.area.height(),
                                              placement.turned ? 1 : 0, PdfRenderAnnotations | PdfRenderForPrinting);
                });
            }
        }
        // Outside the lock: the caller's function may take its time.
        if (!onPage(image))
            break;
    }
    return QString();
}

QStringList PdfDocument::pageTexts(const QString &path, int maxPages)
{
    const Pdfium &api = pdfiumApi();
    if (!api.ok || !api.hasPageTexts())
        return {};
    const OpenedFile document(api, path);
    if (!document)
        return {};

    QStringList texts;
    bool anyText = false;
    for (int i = 0; i < std::min(maxPages, document.pageCount()); ++i) {
        QString text;
        {
            PdfEngineLock lock;
            pdfpage::LoadedPage page(api, document.get(), i);
            if (page) {
                if (FPDF_TEXTPAGE textPage = api.FPDFText_LoadPage(page.get())) {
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
            }
        }
        anyText = anyText || !text.trimmed().isEmpty();
        texts.append(text);
    }
    return anyText ? texts : QStringList();
}
