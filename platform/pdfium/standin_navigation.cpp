// Links, targets, actions and the outline, read by poppler.
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pdfium/standin.h"

namespace {

// Names are resolved to a page at once, so later calls need no lookup. An unknown name leaves
// pageNumber at 0, which the range check turns into -1.
PdfEngineDest *makeDest(PdfEngineDocument *document, PopplerDest *dest)
{
    if (!dest)
        return nullptr;
    int pageNumber = 0;  // 1-based
    if (dest->type == POPPLER_DEST_NAMED) {
        if (PopplerDest *named = poppler_document_find_dest(document->poppler, dest->named_dest)) {
            pageNumber = named->page_num;
            poppler_dest_free(named);
        }
    } else {
        pageNumber = dest->page_num;
    }
    auto made = std::make_unique<PdfEngineDest>();
    // In a document of five pages, number 5 becomes index 4, while 0 and 6 both become -1.
    made->pageIndex = pageNumber >= 1 && pageNumber <= poppler_document_get_n_pages(document->poppler)
                          ? pageNumber - 1
                          : -1;
    // The vector owns the records through pointers, so its growth moves only those pointers and
    // handles already given out stay valid.
    document->dests.push_back(std::move(made));
    return document->dests.back().get();
}

// Walks siblings in the loop and children by recursion. first is the slot that receives the first
// entry of this level: the document's firstBookmark or the parent's firstChild.
void readOutline(PdfEngineDocument *document, PopplerIndexIter *iter, PdfEngineBookmark **first)
{
    PdfEngineBookmark *previous = nullptr;
    do {
        auto bookmark = std::make_unique<PdfEngineBookmark>();
        if (PopplerAction *action = poppler_index_iter_get_action(iter)) {
            // The title comes with the action, so an entry without one keeps an empty title and a
            // null action.
            bookmark->title = standin::utf16(action->any.title);
            bookmark->action = standin::makeAction(document, action);
            poppler_action_free(action);
        }
        if (PopplerIndexIter *child = poppler_index_iter_get_child(iter)) {
            // Children enter document->bookmarks before their parent. The outline's order
            // therefore lies in the firstChild and nextSibling pointers, not in the vector.
            readOutline(document, child, &bookmark->firstChild);
            poppler_index_iter_free(child);
        }
        // Taken before the move, which leaves bookmark empty.
        PdfEngineBookmark *made = bookmark.get();
        document->bookmarks.push_back(std::move(bookmark));
        (previous ? previous->nextSibling : *first) = made;
        previous = made;
    } while (poppler_index_iter_next(iter));
}

void readLinks(PdfEnginePage *page)
{
    // Set even when no links are found, so that an empty page is not read again.
    page->linksRead = true;
    const standin::PageGeometry geometry = standin::geometry(page);
    GList *mappings = poppler_page_get_link_mapping(page->poppler);
    // poppler lists them last first.
    for (GList *item = g_list_last(mappings); item; item = item->prev) {
        auto *mapping = static_cast<PopplerLinkMapping *>(item->data);
        // poppler's areas lie on the displayed page with y upwards.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Subtracting from the page height turns y downwards, as displayToPage expects. On an
        // unrotated page 792 high with its box at the origin, y 700 becomes 92 and comes back as
        // 700.
        standin::displayToPage(geometry, mapping->area.x1, page->height - mapping->area.y1, x1, y1);
        standin::displayToPage(geometry, mapping->area.x2, page->height - mapping->area.y2, x2, y2);
        auto link = std::make_unique<PdfEngineLink>();
        // Rotation can swap which corner is left or upper, so the edges are sorted again; top
        // takes the larger y.
        link->rect = FS_RECTF{float(std::min(x1, x2)), float(std::max(y1, y2)), float(std::max(x1, x2)),
                              float(std::min(y1, y2))};
        // makeAction returns a record even for a null or unsupported action, so a link's action is
        // never null and FPDFLink_GetDest may read its type unchecked.
        link->action = standin::makeAction(page->document, mapping->action);
        page->links.push_back(std::move(link));
    }
    poppler_page_free_link_mapping(mappings);
}

// Copies all or nothing and returns the needed size either way, so a caller can ask with a null
// buffer first, then allocate. Four bytes offered a buffer of three write nothing and still return
// 4.
unsigned long copyOut(const void *data, unsigned long size, void *buffer, unsigned long length)
{
    if (buffer && length >= size)
        std::memcpy(buffer, data, size);
    return size;
}

}  // namespace

namespace standin {

// Other kinds of action keep type 0, with no target and an empty uri.
PdfEngineAction *makeAction(PdfEngineDocument *document, PopplerAction *action)
{
    auto made = std::make_unique<PdfEngineAction>();
    if (action && action->type == POPPLER_ACTION_GOTO_DEST) {
        made->type = PdfActionGoTo;
        made->dest = makeDest(document, action->goto_dest.dest);
    } else if (action && action->type == POPPLER_ACTION_URI) {
        made->type = PdfActionUri;
        made->uri = action->uri.uri ? action->uri.uri : "";
    }
    document->actions.push_back(std::move(made));
    return document->actions.back().get();
}

}  // namespace standin

extern "C" {

// The caller starts with 0 and passes the same variable back. With two links it goes 0, 1, 2; the
// third call returns 0 and leaves it at 2.
FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int *start, FPDF_LINK *link)
{
    if (!page || !start || !link)
        return 0;
    if (!page->linksRead)
        readLinks(page);
    if (*start < 0 || *start >= int(page->links.size()))
        return 0;
    *link = page->links[std::size_t(*start)].get();
    ++*start;
    return 1;
}

FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link, FS_RECTF *rect)
{
    if (!link || !rect)
        return 0;
    *rect = link->rect;
    return 1;
}

FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT, FPDF_LINK link)
{
    return link && link->action->type == PdfActionGoTo ? link->action->dest : nullptr;
}

FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link) { return link ? link->action : nullptr; }

unsigned long FPDFAction_GetType(FPDF_ACTION action) { return action ? action->type : 0; }

FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT, FPDF_ACTION action)
{
    return action && action->type == PdfActionGoTo ? action->dest : nullptr;
}

unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT, FPDF_ACTION action, void *buffer, unsigned long length)
{
    if (!action || action->type != PdfActionUri)
        return 0;
    // The extra byte is the terminating zero, which c_str() guarantees: a URI of 20 characters
    // reports 21.
    return copyOut(action->uri.c_str(), action->uri.size() + 1, buffer, length);
}

int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT, FPDF_DEST dest) { return dest ? dest->pageIndex : -1; }

FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int x, int y, int w, int h, int rotate, double pageX, double pageY,
                            int *deviceX, int *deviceY)
{
    // The page sizes are divisors below, so a page without extent is refused.
    if (!page || !deviceX || !deviceY || page->width <= 0 || page->height <= 0)
        return 0;
    double dx = 0, dy = 0;
    // This applies the page's own rotation; rotate then adds further clockwise quarter turns.
    standin::pageToDisplay(standin::geometry(page), pageX, pageY, dx, dy);
    const double pw = page->width, ph = page->height;
    double ox = 0, oy = 0;
    // On odd turns the area's width spans the page's height. On a 600 by 800 page the displayed
    // point 150,200 in a 300 by 400 area at 10,20 gives 85,120. With rotate 1 and a 400 by 300
    // area it gives 310,95.
    switch (rotate) {
    case 1: ox = (ph - dy) * w / ph; oy = dx * h / pw; break;
    case 2: ox = (pw - dx) * w / pw; oy = (ph - dy) * h / ph; break;
    case 3: ox = dy * w / ph; oy = (pw - dx) * h / pw; break;
    default: ox = dx * w / pw; oy = dy * h / ph; break;
    }
    *deviceX = int(std::lround(x + ox));
    *deviceY = int(std::lround(y + oy));
    return 1;
}

// A null bookmark asks for the top level, and that request is what reads the whole outline.
FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark)
{
    if (!document)
        return nullptr;
    if (bookmark)
        return bookmark->firstChild;
    if (!document->outlineRead) {
        // Set before reading, so a document without an outline is asked only once.
        document->outlineRead = true;
        if (PopplerIndexIter *iter = poppler_index_iter_new(document->poppler)) {
            readOutline(document, iter, &document->firstBookmark);
            poppler_index_iter_free(iter);
        }
    }
    return document->firstBookmark;
}

FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT, FPDF_BOOKMARK bookmark)
{
    return bookmark ? bookmark->nextSibling : nullptr;
}

// The title in UTF-16LE with a terminating zero; its byte count.
unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void *buffer, unsigned long length)
{
    if (!bookmark)
        return 0;
    // Works on a copy, so the terminator never becomes part of the stored title. A title of two
    // units gives three with the zero, hence 6 bytes.
    std::u16string title = bookmark->title;
    title.push_back(u'\0');
    return copyOut(title.data(), title.size() * sizeof(char16_t), buffer, length);
}

FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT, FPDF_BOOKMARK bookmark)
{
    // Unlike a link, an outline entry may have no action at all, hence the extra null check.
    return bookmark && bookmark->action && bookmark->action->type == PdfActionGoTo ? bookmark->action->dest
                                                                                    : nullptr;
}

FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark) { return bookmark ? bookmark->action : nullptr; }

}  // extern "C"
