// A scriptable PDF engine for the binding's and the PDF item's tests. A
// "document" is a JSON file describing its pages:
//
//   {"error": 4,                      // optional: the open fails with this code
//    "saveFails": true,               // optional: a save writes a part, then fails
//    "pages": [{"width": 600, "height": 800,   // as displayed, in points
//               "rotation": 1,        // quarter turns, for FPDFPage_GetRotation
//               "colour": [r, g, b],  // what a render paints over the page's area
//               "text": "…",          // the page's text
//               "unloadable": true,   // FPDF_LoadPage fails
//               "refusesImages": true, // FPDFImageObj_SetBitmap fails on it
//               "objects": [{"type": 1, "fill": [r, g, b, a], "stroke": [r, g, b, a]},
//                           {"type": 5, "objects": [...]}, null]}]}
//
// Every call is written to a log the test reads through FakePdf_Log; the
// engine also counts pages left open and calls that overlapped in time.
// Compile definitions leave entry points out, one variant each.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/abi/pdf_engine_abi.h"

namespace {

// Alpha defaults to 255, so a colour given as three numbers is opaque.
struct Colour {
    unsigned r = 0, g = 0, b = 0, a = 255;
};

// One page as the JSON describes it, with the defaults used for missing keys. The objects stay as
// JSON so that each load of the page can build fresh ones.
struct PageSpec {
    float width = 0;
    float height = 0;
    int rotation = 0;
    Colour colour{200, 200, 200, 255};
    std::u16string text;
    bool unloadable = false;
    bool refusesImages = false;
    nlohmann::json objects = nlohmann::json::array();
};

}  // namespace

// A null in the JSON is kept as an entry with isNull set, so counts and indices still match the
// list in the file. hasFill and hasStroke tell a colour that is absent from one that is black.
struct PdfEnginePageObject {
    bool isNull = false;
    int type = 0;
    bool hasFill = false;
    Colour fill;
    bool hasStroke = false;
    Colour stroke;
    std::vector<std::unique_ptr<PdfEnginePageObject>> children;
};

// Loaded pages point into the pages vector, so it must not change once the document is open, and
// the document has to outlive its pages.
struct PdfEngineDocument {
    std::vector<PageSpec> pages;
    bool saveFails = false;
    // Image objects made for it: the document owns them, as the engine
    // does those never inserted into a page.
    std::vector<std::unique_ptr<PdfEnginePageObject>> images;
};

// spec is borrowed from the document, while the objects belong to this page and go away with it,
// including colours set on them.
struct PdfEnginePage {
    int index = 0;
    const PageSpec *spec = nullptr;
    std::vector<std::unique_ptr<PdfEnginePageObject>> objects;  // this loaded page's own copy
};

// Borrows the page, which must stay open for as long as the text is read.
struct PdfEngineTextPage {
    const PdfEnginePage *page = nullptr;
};

// A header over the caller's memory: pixels is not owned and has to outlive the bitmap.
struct PdfEngineBitmap {
    int width = 0;
    int height = 0;
    int format = 0;
    unsigned char *pixels = nullptr;
    int stride = 0;
};

namespace {

// Guards logLines, since calls may come from several threads at once.
std::mutex logLock;
std::vector<std::string> logLines;
std::atomic<int> openPages{0};
// Calls running now; overlaps counts the calls that started while another was still running.
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};
unsigned long lastError = 0;

void log(const std::string &line)
{
    std::lock_guard<std::mutex> guard(logLock);
    logLines.push_back(line);
}

// Writes the parts with single spaces between them: the separator is empty before the first part
// and a space from then on, so join("LoadPage", 2) gives "LoadPage 2".
template <typename... Parts>
std::string join(const Parts &...parts)
{
    std::ostringstream text;
    const char *separator = "";
    ((text << separator << parts, separator = " "), ...);
    return text.str();
}

// Marks a call in progress; a second thread inside at the same time is an
// overlap. FAKE_PDF_DELAY_US stretches every call to make overlaps likely.
class Call {
public:
    Call()
    {
        // fetch_add returns the count before this call. Of two threads entering together one gets
        // 0 and the other 1, so the pair counts as one overlap.
        if (inside.fetch_add(1) > 0)
            ++overlaps;
        // Read once, at the first call, so the variable must be set before the engine is used. The
        // sleep comes after the count is raised, which keeps the call visible to other threads for
        // the whole delay.
        static const long delay = std::getenv("FAKE_PDF_DELAY_US") ? std::atol(std::getenv("FAKE_PDF_DELAY_US")) : 0;
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }
    ~Call() { --inside; }
};

// Anything but an array of at least three numbers gives the default, opaque black.
Colour readColour(const nlohmann::json &value)
{
    Colour colour;
    if (value.is_array() && value.size() >= 3) {
        colour.r = value[0].get<unsigned>();
        colour.g = value[1].get<unsigned>();
        colour.b = value[2].get<unsigned>();
        if (value.size() >= 4)
            colour.a = value[3].get<unsigned>();
    }
    return colour;
}

std::unique_ptr<PdfEnginePageObject> readObject(const nlohmann::json &value)
{
    auto object = std::make_unique<PdfEnginePageObject>();
    if (value.is_null()) {
        object->isNull = true;
        return object;
    }
    object->type = value.value("type", 0);
    if (value.contains("fill")) {
        object->hasFill = true;
        object->fill = readColour(value["fill"]);
    }
    if (value.contains("stroke")) {
        object->hasStroke = true;
        object->stroke = readColour(value["stroke"]);
    }
    // Forms nest to any depth, as each child is read the same way, nulls included.
    for (const auto &child : value.value("objects", nlohmann::json::array()))
        object->children.push_back(readObject(child));
    return object;
}

// The page's text is kept as UTF-16 because the text calls count and copy 16-bit units.
std::u16string utf16(const std::string &utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits. For the bytes C3 A9 the length is 2, C3 &
        // 1F gives 3, and 3 << 6 | 29 is the code E9.
        char32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        // Stops at the end of the string, so a sequence cut short is not read past it.
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // Codes above FFFF take a surrogate pair: 1F600 less 10000 is F600, whose upper bits 3D
        // give D83D and whose lower ten bits 200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string colourText(const Colour &c) { return join(c.r, c.g, c.b, c.a); }

// Paints the page's colour over the part of rect inside the bitmap.
void paint(FPDF_BITMAP bitmap, const Colour &colour, int left, int top, int right, int bottom)
{
    // Clamping keeps writes inside the bitmap; a rectangle wholly outside ends up with left >=
    // right or top >= bottom and paints nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bitmap->width);
    bottom = std::min(bottom, bitmap->height);
    for (int y = top; y < bottom; ++y) {
        // stride is in bytes and may be larger than four times the width, so rows are found by it
        // and not by the width.
        unsigned char *row = bitmap->pixels + static_cast<long>(y) * bitmap->stride;
        for (int x = left; x < right; ++x) {
            // Four bytes a pixel in the order blue, green, red, alpha. The pixel is replaced, not
            // blended: the colour's own alpha is ignored and 255 written.
            row[4 * x] = static_cast<unsigned char>(colour.b);
            row[4 * x + 1] = static_cast<unsigned char>(colour.g);
            row[4 * x + 2] = static_cast<unsigned char>(colour.r);
            row[4 * x + 3] = 255;
        }
    }
}

}  // namespace

extern "C" {

// What the tests read back.
__attribute__((visibility("default"))) const char *FakePdf_Log()
{
    // Static so that the returned pointer outlives the call. The next call rewrites the text, so
    // the caller has to copy it first, as FakeEngine::log() does by returning a std::string.
    static std::string text;
    std::lock_guard<std::mutex> guard(logLock);
    text.clear();
    for (const std::string &line : logLines)
        text += line + "\n";
    return text.c_str();
}

// Clears the lines only; the counts of open pages and overlaps carry on, so a test that needs a
// difference has to note them beforehand.
__attribute__((visibility("default"))) void FakePdf_ClearLog()
{
    std::lock_guard<std::mutex> guard(logLock);
    logLines.clear();
}

// The test's own entry points create no Call, so reading the results from another thread is not
// counted as an overlap.
__attribute__((visibility("default"))) int FakePdf_OpenPages() { return openPages; }
__attribute__((visibility("default"))) int FakePdf_Overlaps() { return overlaps; }

void FPDF_InitLibrary()
{
    Call call;
    log("InitLibrary");
}

#ifndef PDF_FAKE_WITHOUT_CONFIG_INIT
void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG *config)
{
    Call call;
    std::string folders;
    // The list ends with a null pointer and may itself be null. The folders /a and /b are logged
    // as /a|/b, which keeps them one word in the line.
    for (const char **folder = config->m_pUserFontPaths; folder && *folder; ++folder)
        folders += std::string(folders.empty() ? "" : "|") + *folder;
    log(join("InitLibraryWithConfig", config->version, folders, config->m_pIsolate ? "isolate" : "no-isolate",
             config->m_v8EmbedderSlot));
}
#endif

// Each failure sets lastError before returning null, for FPDF_GetLastError to report. The password
// is only logged and has no effect on the open.
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING path, FPDF_BYTESTRING password)
{
    Call call;
    log(join("LoadDocument", path, password ? password : "(no password)"));
    std::ifstream file(path);
    if (!file) {
        lastError = PdfErrorFile;
        return nullptr;
    }
    // With exceptions turned off, a text that doesn't parse yields a discarded value, which is not
    // an object and so ends as a format error below.
    const nlohmann::json spec = nlohmann::json::parse(file, nullptr, false);
    if (!spec.is_object()) {
        lastError = PdfErrorFormat;
        return nullptr;
    }
    // Checked before anything is allocated, so a scripted failure leaves no document behind.
    if (spec.contains("error")) {
        lastError = spec["error"].get<unsigned long>();
        return nullptr;
    }
    // Owned by the caller until FPDF_CloseDocument deletes it.
    auto *document = new PdfEngineDocument;
    document->saveFails = spec.value("saveFails", false);
    for (const auto &page : spec.value("pages", nlohmann::json::array())) {
        PageSpec p;
        p.width = page.value("width", 0.0f);
        p.height = page.value("height", 0.0f);
        p.rotation = page.value("rotation", 0);
        if (page.contains("colour"))
            p.colour = readColour(page["colour"]);
        p.text = utf16(page.value("text", std::string()));
        p.unloadable = page.value("unloadable", false);
        p.refusesImages = page.value("refusesImages", false);
        p.objects = page.value("objects", nlohmann::json::array());
        document->pages.push_back(std::move(p));
    }
    lastError = 0;
    return document;
}

// Also frees the image objects made for the document. Its pages must be closed before this, since
// they point into it.
void FPDF_CloseDocument(FPDF_DOCUMENT document)
{
    Call call;
    log("CloseDocument");
    delete document;
}

int FPDF_GetPageCount(FPDF_DOCUMENT document)
{
    Call call;
    return static_cast<int>(document->pages.size());
}

unsigned long FPDF_GetLastError()
{
    Call call;
    return lastError;
}

// A failed load is logged but not counted as open, so the caller owes no FPDF_ClosePage for it.
// lastError stays as it was.
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int index)
{
    Call call;
    log(join("LoadPage", index));
    if (index < 0 || index >= static_cast<int>(document->pages.size()) || document->pages[index].unloadable)
        return nullptr;
    auto *page = new PdfEnginePage;
    page->index = index;
    page->spec = &document->pages[index];
    // Built anew on every load: a colour set on an object is gone when the page is closed and
    // loaded again.
    for (const auto &object : page->spec->objects)
        page->objects.push_back(readObject(object));
    ++openPages;
    return page;
}

// The index is logged before the page is deleted, so the log shows which page was closed and when.
void FPDF_ClosePage(FPDF_PAGE page)
{
    Call call;
    log(join("ClosePage", page->index));
    --openPages;
    delete page;
}

#ifndef PDF_FAKE_WITHOUT_WIDTH
float FPDF_GetPageWidthF(FPDF_PAGE page)
{
    Call call;
    return page->spec->width;
}
#endif

float FPDF_GetPageHeightF(FPDF_PAGE page)
{
    Call call;
    return page->spec->height;
}

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int x, int y, int w, int h, int rotate, int flags)
{
    Call call;
    log(join("RenderPageBitmap", page->index, x, y, w, h, rotate, flags));
    // Turns position and size into edges. rotate and flags are only logged, so the painted area is
    // the same for any value of them.
    paint(bitmap, page->spec->colour, x, y, x + w, y + h);
}

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *firstScan, int stride)
{
    Call call;
    log(join("BitmapCreateEx", width, height, format, stride, firstScan ? "caller-memory" : "own-memory"));
    // The fake allocates no pixels itself, so a caller that passes no memory gets null.
    if (!firstScan)
        return nullptr;
    return new PdfEngineBitmap{width, height, format, static_cast<unsigned char *>(firstScan), stride};
}

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD colour)
{
    Call call;
    std::ostringstream hex;
    hex << std::hex << colour;
    log(join("BitmapFillRect", left, top, width, height, hex.str()));
    // The colour is packed as AARRGGBB: FF336699 gives red 33, green 66 and blue 99. The top byte
    // is dropped, as paint() writes full alpha anyway.
    paint(bitmap, Colour{unsigned(colour >> 16) & 0xFF, unsigned(colour >> 8) & 0xFF, unsigned(colour) & 0xFF, 255}, left, top, left + width,
          top + height);
    return 1;
}

// Deletes the header only; the pixels stay with the caller and can still be read.
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap)
{
    Call call;
    log("BitmapDestroy");
    delete bitmap;
}

#ifndef PDF_FAKE_WITHOUT_TEXT
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page)
{
    Call call;
    return new PdfEngineTextPage{page};
}

void FPDFText_ClosePage(FPDF_TEXTPAGE text)
{
    Call call;
    delete text;
}

int FPDFText_CountChars(FPDF_TEXTPAGE text)
{
    Call call;
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    return static_cast<int>(text->page->spec->text.size());
}

// Copies up to count units and adds a zero, so result needs room for count + 1. The return value
// includes that zero: from "abc", start 1 and count 5 write b, c and 0 and return 3.
int FPDFText_GetText(FPDF_TEXTPAGE text, int start, int count, unsigned short *result)
{
    Call call;
    const std::u16string &chars = text->page->spec->text;
    int written = 0;
    for (int i = start; i < start + count && i < static_cast<int>(chars.size()); ++i)
        result[written++] = chars[i];
    result[written] = 0;
    return written + 1;
}
#endif

int FPDFPage_GetRotation(FPDF_PAGE page)
{
    Call call;
    return page->spec->rotation;
}

int FPDFPage_CountObjects(FPDF_PAGE page)
{
    Call call;
    return static_cast<int>(page->objects.size());
}

FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index)
{
    Call call;
    // A null entry is included in the count but comes back as null, so callers must check each
    // object they get.
    if (index < 0 || index >= static_cast<int>(page->objects.size()) || page->objects[index]->isNull)
        return nullptr;
    return page->objects[index].get();
}

int FPDFPageObj_GetType(FPDF_PAGEOBJECT object)
{
    Call call;
    return object->type;
}

FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT object, unsigned *r, unsigned *g, unsigned *b, unsigned *a)
{
    Call call;
    // Without a fill the four outputs are left untouched, so the caller must look at the result
    // before using them.
    if (!object->hasFill)
        return 0;
    *r = object->fill.r;
    *g = object->fill.g;
    *b = object->fill.b;
    *a = object->fill.a;
    return 1;
}

FPDF_BOOL FPDFPageObj_SetFillColor(FPDF_PAGEOBJECT object, unsigned r, unsigned g, unsigned b, unsigned a)
{
    Call call;
    // Changes this loaded page's object only. Rendering paints the page's colour and not its
    // objects, so the log is where a test sees the change.
    object->fill = Colour{r, g, b, a};
    log(join("SetFillColor", colourText(object->fill)));
    return 1;
}

FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT object, unsigned *r, unsigned *g, unsigned *b, unsigned *a)
{
    Call call;
    if (!object->hasStroke)
        return 0;
    *r = object->stroke.r;
    *g = object->stroke.g;
    *b = object->stroke.b;
    *a = object->stroke.a;
    return 1;
}

FPDF_BOOL FPDFPageObj_SetStrokeColor(FPDF_PAGEOBJECT object, unsigned r, unsigned g, unsigned b, unsigned a)
{
    Call call;
    object->stroke = Colour{r, g, b, a};
    log(join("SetStrokeColor", colourText(object->stroke)));
    return 1;
}

int FPDFFormObj_CountObjects(FPDF_PAGEOBJECT form)
{
    Call call;
    return static_cast<int>(form->children.size());
}

FPDF_PAGEOBJECT FPDFFormObj_GetObject(FPDF_PAGEOBJECT form, unsigned long index)
{
    Call call;
    // The index is unsigned, so one upper bound is enough; null children are reported as in
    // FPDFPage_GetObject.
    if (index >= form->children.size() || form->children[index]->isNull)
        return nullptr;
    return form->children[index].get();
}

// The writing group: enough for the binding to find it. Both boxes are the
// page as displayed.
FPDF_BOOL FPDFPage_GetCropBox(FPDF_PAGE page, float *left, float *bottom, float *right, float *top)
{
    Call call;
    *left = 0;
    *bottom = 0;
    *right = page->spec->width;
    *top = page->spec->height;
    return 1;
}

FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float *left, float *bottom, float *right, float *top)
{
    Call call;
    *left = 0;
    *bottom = 0;
    *right = page->spec->width;
    *top = page->spec->height;
    return 1;
}

FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document)
{
    Call call;
    log("NewImageObj");
    // Held through a unique_ptr, so the returned pointer stays valid when the vector grows, until
    // the document is closed.
    document->images.push_back(std::make_unique<PdfEnginePageObject>());
    return document->images.back().get();
}

FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE *pages, int count, FPDF_PAGEOBJECT, FPDF_BITMAP bitmap)
{
    Call call;
    log(join("ImageSetBitmap", count, bitmap->width, bitmap->height, bitmap->format));
    // The count is tested first, so pages[0] is read only when exactly one page was passed. The
    // pixels are not kept.
    return count == 1 && !pages[0]->spec->refusesImages;
}

FPDF_BOOL FPDFImageObj_SetMatrix(FPDF_PAGEOBJECT, double a, double b, double c, double d, double e, double f)
{
    Call call;
    log(join("ImageSetMatrix", a, b, c, d, e, f));
    return 1;
}

void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT object)
{
    Call call;
    // Only logged: the page's object list stays the same and the document goes on owning the
    // image, so closing the page doesn't free it.
    log(join("InsertObject", page->index, object ? "image" : "null"));
}

FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page)
{
    Call call;
    log(join("GenerateContent", page->index));
    return 1;
}

#ifndef PDF_FAKE_WITHOUT_SAVE
FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE *writer, FPDF_DWORD flags)
{
    Call call;
    log(join("SaveAsCopy", flags));
    static const char copy[] = "%PDF-fake copy\n";
    // The size leaves out the string's closing zero, so 15 bytes are written. They go out before
    // saveFails is looked at, which leaves a partial file behind a save that fails.
    const bool written = writer->WriteBlock(writer, copy, sizeof copy - 1);
    return written && !document->saveFails;
}
#endif

#ifndef PDF_FAKE_WITHOUT_MATRIX
void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *m, const FS_RECTF *clip,
                                     int flags)
{
    Call call;
    log(join("RenderPageBitmapWithMatrix", page->index, m->a, m->b, m->c, m->d, m->e, m->f, clip->left, clip->top,
             clip->right, clip->bottom, flags));
    // The fake's matrices never turn the page: the page's box lands on the
    // scaled and moved rectangle.
    const float left = std::max(m->e, clip->left);
    const float top = std::max(m->f, clip->top);
    // With a page 600 wide, a = 0.5 and e = 20 the box runs from 20 to 320; a clip ending at 300
    // cuts it there.
    const float right = std::min(m->e + m->a * page->spec->width, clip->right);
    const float bottom = std::min(m->f + m->d * page->spec->height, clip->bottom);
    // The casts drop fractions, and paint() then limits the rectangle to the bitmap.
    paint(bitmap, page->spec->colour, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
          static_cast<int>(bottom));
}
#endif

}  // extern "C"
