#pragma once
// What the PDF item's parts share about one engine page: opening it for a
// sequence of calls, its usable size, how it sits fitted into a view, and
// rendering it into an image's own memory. Every call here runs under the
// caller's PdfEngineLock.
#include <QImage>

#include <algorithm>
#include <cmath>

#include "platform/abi/pdf_engine_abi.h"
#include "shell/documents/pdf_engine.h"

namespace pdfpage {

// A loaded page, closed again when it goes out of scope.
class LoadedPage {
public:
    LoadedPage(const Pdfium &api, FPDF_DOCUMENT document, int index)
        : api_(api), page_(document ? api.FPDF_LoadPage(document, index) : nullptr)
    {
    }
    ~LoadedPage()
    {
        if (page_)
            api_.FPDF_ClosePage(page_);
    }
    LoadedPage(const LoadedPage &) = delete;
    LoadedPage &operator=(const LoadedPage &) = delete;

    explicit operator bool() const { return page_ != nullptr; }
    FPDF_PAGE get() const { return page_; }

private:
    const Pdfium &api_;
    FPDF_PAGE page_;
};

// Width and height in points of a loaded page, as displayed, when both are
// usable: a page of zero (or no finite) size would make every fitting scale
// infinite and every pixel size undefined.
inline bool pageSize(const Pdfium &api, FPDF_PAGE page, double &width, double &height)
{
    width = api.FPDF_GetPageWidthF(page);
    height = api.FPDF_GetPageHeightF(page);
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

// A pixel position or length as an int. View sizes come from QML and may be
// anything; converting a double beyond int's range would be undefined.
inline int toPixels(double value) { return int(std::clamp(value, -1e9, 1e9)); }

// The pixel length of a side at scale: the fraction dropped, at least 1.
inline int fittedLength(double points, double scale) { return std::max(1, toPixels(std::floor(points * scale))); }

// A page of pw x ph points fitted into a view of w x h pixels: scaled to
// fit, centred horizontally, at the top, as the reader shows it.
struct FittedPage {
    double scale = 0;
    int width = 0;
    int height = 0;
    int left = 0;
};

inline FittedPage fitInto(double pw, double ph, double w, double h)
{
    FittedPage fitted;
    fitted.scale = std::min(w / pw, h / ph);
    fitted.width = fittedLength(pw, fitted.scale);
    fitted.height = fittedLength(ph, fitted.scale);
    fitted.left = toPixels(std::round((w - fitted.width) / 2.0));
    return fitted;
}

// Renders a loaded page into the image's own memory through an engine
// bitmap of format; draw makes the render call. White-filled through the
// engine first when asked. False when the image is null (too large for
// memory) or the engine could not wrap it.
template <typename Draw>
bool renderInto(const Pdfium &api, QImage &image, int format, bool fillWhite, Draw draw)
{
    if (image.isNull())
        return false;
    FPDF_BITMAP bitmap =
        api.FPDFBitmap_CreateEx(image.width(), image.height(), format, image.bits(), int(image.bytesPerLine()));
    if (!bitmap)
        return false;
    if (fillWhite)
        api.FPDFBitmap_FillRect(bitmap, 0, 0, image.width(), image.height(), 0xFFFFFFFF);
    draw(bitmap);
    api.FPDFBitmap_Destroy(bitmap);
    return true;
}

}  // namespace pdfpage
