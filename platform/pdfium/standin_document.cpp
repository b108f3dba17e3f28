// Initialisation, documents and pages.
#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "platform/pdfium/standin.h"

namespace {

// One code serves the whole process, not one per document, so read it before the next load
// overwrites it.
unsigned long lastError = 0;

// poppler reports what it finds wrong in a file through GLib's log; the
// engine it stands in for stays quiet.
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void initialise() { g_log_set_handler("Poppler", G_LOG_LEVEL_MASK, quiet, nullptr); }

// Error numbers mean something only within their own domain, so the domain is compared before the
// code. A null error falls through to PdfErrorUnknown.
unsigned long openError(const GError *error)
{
    if (error && error->domain == POPPLER_ERROR) {
        switch (error->code) {
        case POPPLER_ERROR_ENCRYPTED:
            return PdfErrorPassword;
        case POPPLER_ERROR_OPEN_FILE:
            return PdfErrorFile;
        default:
            return PdfErrorFormat;
        }
    }
    if (error && error->domain == G_FILE_ERROR)
        return PdfErrorFile;
    return PdfErrorUnknown;
}

}  // namespace

PdfEngineDocument::~PdfEngineDocument()
{
    if (poppler)
        g_object_unref(poppler);
}

PdfEnginePage::~PdfEnginePage()
{
    if (poppler)
        g_object_unref(poppler);
}

namespace standin {

void setLastError(unsigned long code) { lastError = code; }

std::optional<QPDFPageObjectHelper> qpdfPage(PdfEnginePage *page)
{
    PdfEngineDocument *document = page->document;
    try {
        if (!document->qpdf) {
            auto qpdf = std::make_unique<QPDF>();
            qpdf->setSuppressWarnings(true);
            qpdf->processFile(document->path.c_str());
            document->qpdfPages = QPDFPageDocumentHelper(*qpdf).getAllPages();
            // Stored only after the pages were read, so a throw above leaves the member empty and
            // the next call tries again. Moving the pointer does not move the QPDF object, so the
            // page helpers stay valid.
            document->qpdf = std::move(qpdf);
        }
        if (page->index < 0 || page->index >= int(document->qpdfPages.size()))
            return std::nullopt;
        return document->qpdfPages[page->index];
    } catch (const std::exception &) {
        // Callers include functions of the C interface, so a qpdf exception ends here and becomes
        // an empty result.
        return std::nullopt;
    }
}

PageGeometry geometry(PdfEnginePage *page)
{
    PageGeometry g;
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page->poppler, &crop);
    // The two corners may come in either order; sorting them keeps width and height from turning
    // negative in the conversions below.
    g.left = std::min(crop.x1, crop.x2);
    g.right = std::max(crop.x1, crop.x2);
    g.bottom = std::min(crop.y1, crop.y2);
    g.top = std::max(crop.y1, crop.y2);
    if (auto helper = qpdfPage(page)) {
        try {
            QPDFObjectHandle rotate = helper->getAttribute("/Rotate", false);
            // Adding 4 before the second remainder brings negative turns into 0 to 3: -90 gives
            // -1, then 3, and 450 gives 5, then 1. If the value cannot be read, rotation stays 0.
            if (rotate.isInteger())
                g.rotation = int(((rotate.getIntValue() / 90) % 4 + 4) % 4);
        } catch (const std::exception &) {
        }
    }
    return g;
}

// u and v are measured from the box's lower left corner, w and h are the sizes before rotation. In
// a 612 by 792 box at the origin, the point 100,200 goes to 100,592 unrotated and to 200,100 with
// one quarter turn.
void pageToDisplay(const PageGeometry &g, double x, double y, double &dx, double &dy)
{
    const double u = x - g.left, v = y - g.bottom;
    const double w = g.right - g.left, h = g.top - g.bottom;
    switch (g.rotation) {
    case 1: dx = v; dy = u; break;
    case 2: dx = w - u; dy = v; break;
    case 3: dx = h - v; dy = w - u; break;
    default: dx = u; dy = h - v; break;
    }
}

// Undoes pageToDisplay case by case, so a change to one needs the matching change in the other.
// With one quarter turn, 200,100 becomes 100,200 again.
void displayToPage(const PageGeometry &g, double dx, double dy, double &x, double &y)
{
    const double w = g.right - g.left, h = g.top - g.bottom;
    double u = 0, v = 0;
    switch (g.rotation) {
    case 1: u = dy; v = dx; break;
    case 2: u = w - dx; v = dy; break;
    case 3: u = w - dy; v = h - dx; break;
    default: u = dx; v = h - dy; break;
    }
    x = u + g.left;
    y = v + g.bottom;
}

std::u16string utf16(const char *utf8)
{
    std::u16string text;
    glong length = 0;
    // The -1 reads up to the terminating zero, and length excludes the terminator. Invalid UTF-8
    // yields null here and so an empty string.
    if (gunichar2 *units = g_utf8_to_utf16(utf8 ? utf8 : "", -1, nullptr, &length, nullptr)) {
        text.assign(reinterpret_cast<const char16_t *>(units), std::size_t(length));
        g_free(units);
    }
    return text;
}

}  // namespace standin

extern "C" {

void FPDF_InitLibrary() { initialise(); }

// Fonts come from fontconfig; the folder list is not needed.
void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG *) { initialise(); }

FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING path, FPDF_BYTESTRING password)
{
    // The engine tells a missing or unreadable file from a bad one.
    const int probe = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (probe < 0) {
        lastError = PdfErrorFile;
        return nullptr;
    }
    close(probe);
    GError *error = nullptr;
    // poppler opens URIs, and GLib converts only absolute paths. A relative path therefore fails
    // here, with an error domain that openError reports as PdfErrorUnknown.
    gchar *uri = g_filename_to_uri(path, nullptr, &error);
    PopplerDocument *poppler = uri ? poppler_document_new_from_file(uri, password, &error) : nullptr;
    g_free(uri);
    if (!poppler) {
        lastError = openError(error);
        g_clear_error(&error);
        return nullptr;
    }
    auto *document = new PdfEngineDocument;
    document->path = path;
    document->password = password ? password : "";
    document->poppler = poppler;
    lastError = 0;
    return document;
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) { delete document; }

int FPDF_GetPageCount(FPDF_DOCUMENT document) { return poppler_document_get_n_pages(document->poppler); }

unsigned long FPDF_GetLastError() { return lastError; }

// A null result leaves the last error code as it was.
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int index)
{
    if (!document || index < 0 || index >= poppler_document_get_n_pages(document->poppler))
        return nullptr;
    PopplerPage *poppler = poppler_document_get_page(document->poppler, index);
    if (!poppler)
        return nullptr;
    auto *page = new PdfEnginePage;
    page->document = document;
    page->index = index;
    page->poppler = poppler;
    // The size is taken after the page's rotation: a 612 by 792 page turned by 90 degrees reports
    // 792 by 612.
    poppler_page_get_size(poppler, &page->width, &page->height);
    return page;
}

void FPDF_ClosePage(FPDF_PAGE page) { delete page; }

float FPDF_GetPageWidthF(FPDF_PAGE page) { return float(page->width); }

float FPDF_GetPageHeightF(FPDF_PAGE page) { return float(page->height); }

}  // extern "C"
