/*
 * Opens the PDFium shared library, fills a record of function pointers from it and initialises it,
 * all within the first call of pdfiumApi(). One visitor function holds the exported names with
 * their flags; the load walks that list twice, and the two listing functions at the end walk it
 * over an empty record, so what they report is what the load looks for. The resulting record is
 * either ok with its required pointers set, or empty. The engine lock is a separate mutex that the
 * load does not take: the static in pdfiumApi() already keeps a second thread out.
 */
#include "shell/documents/pdf_engine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

namespace {

// Visits every entry point of the record in its order: the visitor gets the
// exported name, whether it is required, whether it belongs to the writing
// group, and the record's pointer to fill.
template <typename Visitor>
void forEachEntry(Pdfium &api, Visitor &&visit)
{
    // Name and member must match on each line. load() casts to the type of the member it is
    // handed, so a wrong pair would compile and then call through the wrong signature.
    visit("FPDF_InitLibrary", true, false, api.FPDF_InitLibrary);
    visit("FPDF_InitLibraryWithConfig", false, false, api.FPDF_InitLibraryWithConfig);
    visit("FPDF_LoadDocument", true, false, api.FPDF_LoadDocument);
    visit("FPDF_CloseDocument", true, false, api.FPDF_CloseDocument);
    visit("FPDF_GetPageCount", true, false, api.FPDF_GetPageCount);
    visit("FPDF_GetLastError", true, false, api.FPDF_GetLastError);
    visit("FPDF_LoadPage", true, false, api.FPDF_LoadPage);
    visit("FPDF_ClosePage", true, false, api.FPDF_ClosePage);
    visit("FPDF_GetPageWidthF", true, false, api.FPDF_GetPageWidthF);
    visit("FPDF_GetPageHeightF", true, false, api.FPDF_GetPageHeightF);
    visit("FPDF_RenderPageBitmap", true, false, api.FPDF_RenderPageBitmap);
    visit("FPDFBitmap_CreateEx", true, false, api.FPDFBitmap_CreateEx);
    visit("FPDFBitmap_FillRect", true, false, api.FPDFBitmap_FillRect);
    visit("FPDFBitmap_Destroy", true, false, api.FPDFBitmap_Destroy);
    visit("FPDFText_LoadPage", false, false, api.FPDFText_LoadPage);
    visit("FPDFText_ClosePage", false, false, api.FPDFText_ClosePage);
    visit("FPDFText_CountChars", false, false, api.FPDFText_CountChars);
    visit("FPDFText_GetText", false, false, api.FPDFText_GetText);
    visit("FPDFPage_GetRotation", false, true, api.FPDFPage_GetRotation);
    visit("FPDFPage_CountObjects", false, false, api.FPDFPage_CountObjects);
    visit("FPDFPage_GetObject", false, false, api.FPDFPage_GetObject);
    visit("FPDFPageObj_GetType", false, false, api.FPDFPageObj_GetType);
    visit("FPDFPageObj_GetFillColor", false, false, api.FPDFPageObj_GetFillColor);
    visit("FPDFPageObj_SetFillColor", false, false, api.FPDFPageObj_SetFillColor);
    visit("FPDFPageObj_GetStrokeColor", false, false, api.FPDFPageObj_GetStrokeColor);
    visit("FPDFPageObj_SetStrokeColor", false, false, api.FPDFPageObj_SetStrokeColor);
    visit("FPDFFormObj_CountObjects", false, false, api.FPDFFormObj_CountObjects);
    visit("FPDFFormObj_GetObject", false, false, api.FPDFFormObj_GetObject);
    visit("FPDFPage_GetCropBox", false, true, api.FPDFPage_GetCropBox);
    visit("FPDFPage_GetMediaBox", false, true, api.FPDFPage_GetMediaBox);
    visit("FPDFPageObj_NewImageObj", false, true, api.FPDFPageObj_NewImageObj);
    visit("FPDFImageObj_SetBitmap", false, true, api.FPDFImageObj_SetBitmap);
    visit("FPDFImageObj_SetMatrix", false, true, api.FPDFImageObj_SetMatrix);
    visit("FPDFPage_InsertObject", false, true, api.FPDFPage_InsertObject);
    visit("FPDFPage_GenerateContent", false, true, api.FPDFPage_GenerateContent);
    visit("FPDF_SaveAsCopy", false, true, api.FPDF_SaveAsCopy);
    visit("FPDFLink_Enumerate", false, false, api.FPDFLink_Enumerate);
    visit("FPDFLink_GetAnnotRect", false, false, api.FPDFLink_GetAnnotRect);
    visit("FPDFLink_GetDest", false, false, api.FPDFLink_GetDest);
    visit("FPDFLink_GetAction", false, false, api.FPDFLink_GetAction);
    visit("FPDFAction_GetType", false, false, api.FPDFAction_GetType);
    visit("FPDFAction_GetDest", false, false, api.FPDFAction_GetDest);
    visit("FPDFAction_GetURIPath", false, false, api.FPDFAction_GetURIPath);
    visit("FPDFDest_GetDestPageIndex", false, false, api.FPDFDest_GetDestPageIndex);
    visit("FPDF_PageToDevice", false, false, api.FPDF_PageToDevice);
    visit("FPDF_RenderPageBitmapWithMatrix", false, false, api.FPDF_RenderPageBitmapWithMatrix);
    visit("FPDFBookmark_GetFirstChild", false, false, api.FPDFBookmark_GetFirstChild);
    visit("FPDFBookmark_GetNextSibling", false, false, api.FPDFBookmark_GetNextSibling);
    visit("FPDFBookmark_GetTitle", false, false, api.FPDFBookmark_GetTitle);
    visit("FPDFBookmark_GetDest", false, false, api.FPDFBookmark_GetDest);
    visit("FPDFBookmark_GetAction", false, false, api.FPDFBookmark_GetAction);
}

QString installationRoot()
{
    const QString root = qEnvironmentVariable("VESK_ROOT");
    return root.isEmpty() ? QStringLiteral("/opt/vesk") : root;
}

// The engine keeps the pointers of the font folder list, so the strings
// live as long as the process.
const char **fontFolders()
{
    // A static of its own, because the list below keeps a pointer into this buffer; a temporary
    // would leave it dangling. The root is therefore read once, on the first call.
    static const QByteArray rootFonts = (installationRoot() + QStringLiteral("/fonts")).toLocal8Bit();
    // The null entry ends the list, as no count goes with it.
    static const char *folders[] = {rootFonts.constData(), "/usr/share/fonts", nullptr};
    return folders;
}

void *openFirstCandidate()
{
    QStringList candidates;
    if (qEnvironmentVariableIsSet("VESK_PDFIUM"))
        candidates.append(qEnvironmentVariable("VESK_PDFIUM"));
    // The root's library comes after the override and does not depend on it, so an override that
    // can't be opened still leaves this one to try.
    candidates.append(installationRoot() + QStringLiteral("/lib/libpdfium.so"));
    for (const QString &candidate : candidates) {
        // RTLD_NOW resolves the library's own undefined symbols here, so one with unmet
        // dependencies fails now and the next candidate gets its turn, instead of failing at a
        // later call.
        if (void *library = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW))
            return library;
    }
    // dlerror() describes the latest failure, so the message is about the last candidate, the
    // root's library, even when an override failed before it. It may return null, which must not
    // reach %s.
    const char *error = dlerror();
    std::fprintf(stderr, "[vesk] PDF engine not found (%s)\n", error ? error : "");
    return nullptr;
}

Pdfium load()
{
    Pdfium api;
    void *library = openFirstCandidate();
    if (!library)
        return api;

    // Required entry points first; the first one missing ends the load, and
    // the library stays loaded.
    bool complete = true;
    // The visitor can't break off the walk, so after the first miss the remaining visits return
    // without a lookup.
    forEachEntry(api, [&](const char *name, bool required, bool, auto &slot) {
        if (!required || !complete)
            return;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        complete = slot != nullptr;
    });
    // A fresh record, not api, which already holds the pointers found before the miss: without
    // FPDF_GetPageWidthF, seven of them.
    if (!complete)
        return Pdfium{};

    bool canWrite = true;
    forEachEntry(api, [&](const char *name, bool required, bool writing, auto &slot) {
        if (required)
            return;
        // An optional name that is absent leaves its pointer null, so callers test the pointer, or
        // a has...() helper, before they use it.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        if (writing && !slot)
            canWrite = false;
    });
    api.canWrite = canWrite;

    // Has to follow the optional pass, which is where this pointer gets filled; before it the
    // plain call would always be chosen.
    if (api.FPDF_InitLibraryWithConfig) {
        FPDF_LIBRARY_CONFIG config{};
        config.version = 2;
        config.m_pUserFontPaths = fontFolders();
        config.m_pIsolate = nullptr;
        config.m_v8EmbedderSlot = 0;
        api.FPDF_InitLibraryWithConfig(&config);
    } else {
        api.FPDF_InitLibrary();
    }
    // Set last, so that ok also stands for a finished initialisation and not just for found
    // pointers.
    api.ok = true;
    return api;
}

std::mutex &engineMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Nothing that load() uses may call this function: entering the initialisation of a static again
// from within itself is undefined.
const Pdfium &pdfiumApi()
{
    // A function-local static is initialised exactly once, also when two
    // threads make the first call together.
    static const Pdfium api = load();
    return api;
}

// Blocks until the mutex is free. The guard member releases it when the object is destroyed, so
// the enclosing block decides how long the engine is held.
PdfEngineLock::PdfEngineLock() : guard_(engineMutex()) {}

namespace pdfengine {

// Uses an empty record only to give the visitor something to refer to; no library is opened. The
// names are string literals, so the raw pointers in the result stay valid.
std::vector<EntryPoint> entryPoints()
{
    std::vector<EntryPoint> points;
    Pdfium record;
    forEachEntry(record, [&](const char *name, bool required, bool, auto &) { points.push_back({name, required}); });
    return points;
}

std::vector<std::string> writingGroup()
{
    std::vector<std::string> names;
    Pdfium record;
    forEachEntry(record, [&](const char *name, bool, bool writing, auto &) {
        if (writing)
            names.emplace_back(name);
    });
    return names;
}

}  // namespace pdfengine
