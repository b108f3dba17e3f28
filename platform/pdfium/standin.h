#pragma once
// What the engine stand-in keeps behind the handles it gives out. poppler
// opens, renders and reads the document; qpdf reads the page dictionaries
// (boxes, rotation) and writes copies. Handles of links, targets, actions
// and bookmarks belong to their page or document and die with it, as the
// engine's interface promises.
#include <poppler.h>

#include <poppler/cpp/poppler-document.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/abi/pdf_engine_abi.h"

struct PdfEngineDest {
    int pageIndex = -1;  // 0-based; -1 when the target names no page of the document
};

struct PdfEngineAction {
    unsigned long type = 0;  // 0 unsupported, PdfActionGoTo or PdfActionUri
    PdfEngineDest *dest = nullptr;
    std::string uri;
};

struct PdfEngineBookmark {
    std::u16string title;
    PdfEngineAction *action = nullptr;
    PdfEngineBookmark *firstChild = nullptr;
    PdfEngineBookmark *nextSibling = nullptr;
};

// An image object made for a document: its pixels are copied in, since the
// caller destroys the bitmap right after handing it over.
struct PdfEnginePageObject {
    int width = 0;
    int height = 0;
    std::string rgb;    // width x height x 3 bytes
    std::string alpha;  // width x height bytes
    double matrix[6] = {1, 0, 0, 1, 0, 0};
};

struct PdfEngineDocument {
    std::string path;
    std::string password;
    PopplerDocument *poppler = nullptr;
    // poppler's text layout as pdftotext has it, opened the first time a
    // page's text is read.
    std::unique_ptr<poppler::document> text;
    // Opened the first time boxes, rotation or writing need it.
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFPageObjectHelper> qpdfPages;

    std::vector<std::unique_ptr<PdfEngineDest>> dests;
    std::vector<std::unique_ptr<PdfEngineAction>> actions;
    std::vector<std::unique_ptr<PdfEngineBookmark>> bookmarks;
    bool outlineRead = false;
    PdfEngineBookmark *firstBookmark = nullptr;

    std::vector<std::unique_ptr<PdfEnginePageObject>> imageObjects;
    // Image objects whose page content was generated, by page index; they
    // are written into the page when the document is saved.
    std::map<int, std::vector<PdfEnginePageObject *>> placedImages;

    ~PdfEngineDocument();
};

struct PdfEngineLink {
    FS_RECTF rect{};  // page space
    PdfEngineAction *action = nullptr;
};

struct PdfEnginePage {
    PdfEngineDocument *document = nullptr;
    int index = 0;
    PopplerPage *poppler = nullptr;
    double width = 0;   // as displayed
    double height = 0;
    std::vector<std::unique_ptr<PdfEngineLink>> links;
    bool linksRead = false;
    std::vector<PdfEnginePageObject *> inserted;  // waiting for GenerateContent

    ~PdfEnginePage();
};

struct PdfEngineTextPage {
    std::u16string text;
};

struct PdfEngineBitmap {
    int width = 0;
    int height = 0;
    int format = 0;
    unsigned char *pixels = nullptr;
    int stride = 0;
    std::vector<unsigned char> own;  // when the engine made the memory
};

namespace standin {

// The engine's last error code, as FPDF_GetLastError reports it.
void setLastError(unsigned long code);

// The page's dictionary through qpdf, opening the file with it the first
// time; nullopt when qpdf cannot read it.
std::optional<QPDFPageObjectHelper> qpdfPage(PdfEnginePage *page);

// The page's crop box as the engine uses it for display (inside the media
// box), and its rotation in quarter turns clockwise.
struct PageGeometry {
    double left = 0, bottom = 0, right = 0, top = 0;
    int rotation = 0;
};
PageGeometry geometry(PdfEnginePage *page);

// A point of page space on the displayed page (origin top left, y down, in
// points), and back.
void pageToDisplay(const PageGeometry &g, double x, double y, double &dx, double &dy);
void displayToPage(const PageGeometry &g, double dx, double dy, double &x, double &y);

// A new action (or target) owned by the document.
PdfEngineAction *makeAction(PdfEngineDocument *document, PopplerAction *action);

std::u16string utf16(const char *utf8);

// The page's text, in pdftotext's reading order and spacing.
std::u16string pageText(PdfEnginePage *page);

}  // namespace standin
