// The reader's navigation questions about the open document: its outline,
// the links of a page and the box that holds a page's content, all in the
// coordinates of the page shown fitted into a view (centred horizontally,
// at the top). Missing engine features, pages that do not load and blank
// renders give empty answers.
#include <QVariantMap>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_page.h"

namespace {

// However the bookmarks nest or loop, the walk looks at no more than this.
constexpr int maxBookmarks = 4999;
// Levels count from 0, so nine are listed. This also bounds the recursion of children().
constexpr int deepestLevel = 8;
// Sizes in bytes, terminating zero included.
constexpr unsigned long minTitleBytes = 3, maxTitleBytes = 4095;
// Addresses are single bytes, so 2 means one character and the zero.
constexpr unsigned long minUriBytes = 2, maxUriBytes = 8191;

// Below this on either side of the view, no content box is measured.
constexpr double minBoxView = 8;
// A quarter of the view each way means a sixteenth of the pixels to render and scan, at the price
// of a box exact to about four view pixels.
constexpr double boxRenderScale = 0.25;
// A pixel counts as content when any one channel is below this, so slightly tinted paper still
// passes as blank.
constexpr int inkBelow = 243;
// In view pixels, added on each side before the box is clipped to the page.
constexpr double boxMargin = 12;

// The state of one depth-first walk, filling a flat list in which "level" carries the nesting. The
// caller holds the engine lock and has checked the functions used here without a test.
struct OutlineWalk {
    const Pdfium &api;
    FPDF_DOCUMENT document;
    QVariantList entries;
    // Counts across all levels together, including bookmarks whose blank title keeps them off the
    // list.
    int visited = 0;

    // Asks for the size first, then fetches the text. A size outside the bounds gives an empty
    // title, which drops the entry but not its children.
    QString title(FPDF_BOOKMARK bookmark) const
    {
        const unsigned long bytes = api.FPDFBookmark_GetTitle(bookmark, nullptr, 0);
        if (bytes < minTitleBytes || bytes > maxTitleBytes)
            return {};
        // Rounded up, so an odd byte count still fits: 7 bytes get 4 units.
        std::vector<char16_t> buffer((bytes + 1) / 2, u'\0');
        api.FPDFBookmark_GetTitle(bookmark, buffer.data(), bytes);
        // Leaves out the terminating zero: 10 bytes are 4 characters. A title of nothing but
        // spaces comes out empty.
        return QString::fromUtf16(buffer.data(), qsizetype(bytes / 2 - 1)).simplified();
    }

    // A direct destination comes first, then a go-to action. The functions tested here are
    // optional: without them a bookmark keeps its title and gets page -1.
    int targetPage(FPDF_BOOKMARK bookmark) const
    {
        FPDF_DEST dest = api.FPDFBookmark_GetDest ? api.FPDFBookmark_GetDest(document, bookmark) : nullptr;
        if (!dest && api.FPDFBookmark_GetAction && api.FPDFAction_GetType && api.FPDFAction_GetDest) {
            FPDF_ACTION action = api.FPDFBookmark_GetAction(bookmark);
            if (action && api.FPDFAction_GetType(action) == PdfActionGoTo)
                dest = api.FPDFAction_GetDest(document, action);
        }
        return dest ? api.FPDFDest_GetDestPageIndex(document, dest) : -1;
    }

    // False once the walk has looked at as many bookmarks as it may.
    bool children(FPDF_BOOKMARK parent, int level)
    {
        for (FPDF_BOOKMARK child = api.FPDFBookmark_GetFirstChild(document, parent); child;
             child = api.FPDFBookmark_GetNextSibling(document, child)) {
            // The 4999th bookmark is still handled and the next one ends the walk. This is what
            // stops siblings that link back to each other.
            if (++visited > maxBookmarks)
                return false;
            const QString text = title(child);
            if (!text.isEmpty()) {
                // Added before its children are visited, which puts the list in document order.
                entries.append(QVariantMap{{QStringLiteral("title"), text},
                                           {QStringLiteral("page"), targetPage(child)},
                                           {QStringLiteral("level"), level}});
            }
            // A false from below has to end the loops above too, so that the limit holds for the
            // whole outline and not just one branch.
            if (level < deepestLevel && !children(child, level + 1))
                return false;
        }
        return true;
    }
};

// The target page of a link, -1 without one, and its web address when it
// has one instead.
int linkTarget(const Pdfium &api, FPDF_DOCUMENT document, FPDF_LINK link, QString &uri)
{
    // When the link has a destination of its own, its action isn't looked at.
    if (FPDF_DEST dest = api.FPDFLink_GetDest ? api.FPDFLink_GetDest(document, link) : nullptr)
        return api.FPDFDest_GetDestPageIndex(document, dest);
    if (!api.FPDFLink_GetAction || !api.FPDFAction_GetType)
        return -1;
    FPDF_ACTION action = api.FPDFLink_GetAction(link);
    if (!action)
        return -1;
    const unsigned long type = api.FPDFAction_GetType(action);
    if (type == PdfActionGoTo && api.FPDFAction_GetDest) {
        FPDF_DEST dest = api.FPDFAction_GetDest(document, action);
        return dest ? api.FPDFDest_GetDestPageIndex(document, dest) : -1;
    }
    if (type == PdfActionUri && api.FPDFAction_GetURIPath) {
        const unsigned long bytes = api.FPDFAction_GetURIPath(document, action, nullptr, 0);
        // An address outside the bounds leaves uri empty, and links() then drops the link.
        if (bytes >= minUriBytes && bytes <= maxUriBytes) {
            std::vector<char> buffer(bytes, '\0');
            api.FPDFAction_GetURIPath(document, action, buffer.data(), bytes);
            // Ends at the first zero, so the terminator doesn't become part of the string.
            const auto end = std::find(buffer.begin(), buffer.end(), '\0');
            uri = QString::fromLatin1(buffer.data(), qsizetype(end - buffer.begin()));
        }
    }
    // Also reached when an address was found, so the caller must look at uri before taking -1 as
    // no target.
    return -1;
}

}  // namespace

QVariantList PdfDocument::outline()
{
    const Pdfium &api = pdfiumApi();
    if (!document_ || !api.FPDFBookmark_GetFirstChild || !api.FPDFBookmark_GetNextSibling ||
        !api.FPDFBookmark_GetTitle || !api.FPDFDest_GetDestPageIndex)
        return {};
    PdfEngineLock lock;
    OutlineWalk walk{api, document_, {}};
    // A null parent asks for the top-level bookmarks. The result is ignored because the entries
    // gathered before the limit are still a valid answer.
    walk.children(nullptr, 0);
    return walk.entries;
}

QVariantList PdfDocument::links(int page, double w, double h)
{
    const Pdfium &api = pdfiumApi();
    // Written as !(w > 0) so that NaN is turned away too; w <= 0 would let it pass.
    if (!hasPage(page) || !(w > 0) || !(h > 0) || !api.FPDFLink_Enumerate || !api.FPDFLink_GetAnnotRect ||
        !api.FPDF_PageToDevice || !api.FPDFDest_GetDestPageIndex)
        return {};
    PdfEngineLock lock;
    // Declared after the lock and so destroyed before it, while the engine is still held.
    pdfpage::LoadedPage loaded(api, document_, page);
    double pw = 0, ph = 0;
    if (!loaded || !pdfpage::pageSize(api, loaded.get(), pw, ph))
        return {};
    // For example, a 200 x 300 page in a 500 x 600 view gets scale 2, width 400 and left 50.
    const pdfpage::FittedPage view = pdfpage::fitInto(pw, ph, w, h);

    QVariantList entries;
    int position = 0;
    FPDF_LINK link = nullptr;
    while (api.FPDFLink_Enumerate(loaded.get(), &position, &link)) {
        FS_RECTF rect{};
        if (!link || !api.FPDFLink_GetAnnotRect(link, &rect))
            continue;
        QString uri;
        const int target = linkTarget(api, document_, link, uri);
        QVariantMap entry;
        // A page index outside the document is not passed on; such a link has no address either
        // and is skipped.
        if (target >= 0 && target < pageCount_)
            entry.insert(QStringLiteral("page"), target);
        else if (!uri.isEmpty())
            entry.insert(QStringLiteral("uri"), uri);
        else
            continue;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // Page y grows upwards and view y downwards, and a turned page can swap the corners, hence
        // the min and abs below. In the view above, a link over x 10 to 60 and y 20 to 50 gives
        // corners (70, 500) and (170, 560).
        api.FPDF_PageToDevice(loaded.get(), view.left, 0, view.width, view.height, 0, rect.left, rect.top, &x0, &y0);
        api.FPDF_PageToDevice(loaded.get(), view.left, 0, view.width, view.height, 0, rect.right, rect.bottom, &x1,
                              &y1);
        entry.insert(QStringLiteral("x"), std::min(x0, x1));
        entry.insert(QStringLiteral("y"), std::min(y0, y1));
        // Corners far off the page must not overflow the difference.
        entry.insert(QStringLiteral("w"), pdfpage::toPixels(std::abs(double(x1) - x0)));
        entry.insert(QStringLiteral("h"), pdfpage::toPixels(std::abs(double(y1) - y0)));
        entries.append(entry);
    }
    return entries;
}

QRectF PdfDocument::contentBox(int page, double w, double h)
{
    if (!hasPage(page) || !(w >= minBoxView) || !(h >= minBoxView))
        return {};
    const QSizeF view(w, h);
    // The cache holds boxes for one view size only; another size empties it.
    if (view == boxSize_) {
        // Asked with contains() because an empty box is a valid stored answer.
        if (boxCache_.contains(page))
            return boxCache_.value(page);
    } else {
        boxCache_.clear();
        boxSize_ = view;
    }

    // A lambda, so that every early return still passes through the insert at the end.
    auto measure = [&]() -> QRectF {
        const QImage image = renderFit(
            page, QSize(pdfpage::toPixels(w * boxRenderScale), pdfpage::toPixels(h * boxRenderScale)));
        if (image.isNull())
            return {};
        // Starts inside out: the first content pixel sets all four bounds, and maxX stays -1 when
        // there is none.
        int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qRed(row[x]) < inkBelow || qGreen(row[x]) < inkBelow || qBlue(row[x]) < inkBelow) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        }
        if (maxX < 0)
            return {};

        const Pdfium &api = pdfiumApi();
        double pw = 0, ph = 0;
        {
            // Held just for the page size; the pixel scan above needs no engine.
            PdfEngineLock lock;
            pdfpage::LoadedPage loaded(api, document_, page);
            if (!loaded || !pdfpage::pageSize(api, loaded.get(), pw, ph))
                return {};
        }
        const pdfpage::FittedPage fitted = pdfpage::fitInto(pw, ph, w, h);
        const QRectF pageRect(fitted.left, 0, fitted.width, ph * fitted.scale);
        // View pixels per image pixel, 400 / 100 = 4 for a 200 x 300 page in a 500 x 600 view.
        const double k = pw * fitted.scale / image.width();
        // Both bounds are inclusive, hence the + 1. Content in image columns 20 to 49 gives x = 50
        // + 80 - 12 = 118 and width 4 * 30 + 24 = 144.
        const QRectF box(fitted.left + k * minX - boxMargin, k * minY - boxMargin,
                         k * (maxX - minX + 1) + 2 * boxMargin, k * (maxY - minY + 1) + 2 * boxMargin);
        return box.intersected(pageRect);
    };
    const QRectF box = measure();
    // Empty results are stored as well, so a blank page isn't rendered again at each request.
    boxCache_.insert(page, box);
    return box;
}
