#pragma once
// The PDF engine, loaded at run time: the shell runs without it, and every
// PDF feature first asks pdfiumApi() whether it is there. Loaded once per
// process, from VESK_PDFIUM or the installation root's lib folder, and never
// unloaded.
//
// The engine is not safe to enter from two threads, and the GUI thread, the
// file-search worker and the print worker all use it: every sequence of
// engine calls runs under a PdfEngineLock, released before calling out
// (signals, the caller's functions, QML).
#include <mutex>
#include <string>
#include <vector>

#include "platform/abi/pdf_engine_abi.h"

struct Pdfium {
    // Loaded, every required entry point found, and initialised.
    bool ok = false;

    decltype(&::FPDF_InitLibrary) FPDF_InitLibrary = nullptr;
    decltype(&::FPDF_InitLibraryWithConfig) FPDF_InitLibraryWithConfig = nullptr;
    decltype(&::FPDF_LoadDocument) FPDF_LoadDocument = nullptr;
    decltype(&::FPDF_CloseDocument) FPDF_CloseDocument = nullptr;
    decltype(&::FPDF_GetPageCount) FPDF_GetPageCount = nullptr;
    decltype(&::FPDF_GetLastError) FPDF_GetLastError = nullptr;
    decltype(&::FPDF_LoadPage) FPDF_LoadPage = nullptr;
    decltype(&::FPDF_ClosePage) FPDF_ClosePage = nullptr;
    decltype(&::FPDF_GetPageWidthF) FPDF_GetPageWidthF = nullptr;
    decltype(&::FPDF_GetPageHeightF) FPDF_GetPageHeightF = nullptr;
    decltype(&::FPDF_RenderPageBitmap) FPDF_RenderPageBitmap = nullptr;
    decltype(&::FPDFBitmap_CreateEx) FPDFBitmap_CreateEx = nullptr;
    decltype(&::FPDFBitmap_FillRect) FPDFBitmap_FillRect = nullptr;
    decltype(&::FPDFBitmap_Destroy) FPDFBitmap_Destroy = nullptr;

    // Every entry point of the writing group was found.
    bool canWrite = false;

    decltype(&::FPDFText_LoadPage) FPDFText_LoadPage = nullptr;
    decltype(&::FPDFText_ClosePage) FPDFText_ClosePage = nullptr;
    decltype(&::FPDFText_CountChars) FPDFText_CountChars = nullptr;
    decltype(&::FPDFText_GetText) FPDFText_GetText = nullptr;
    decltype(&::FPDFPage_GetRotation) FPDFPage_GetRotation = nullptr;
    decltype(&::FPDFPage_CountObjects) FPDFPage_CountObjects = nullptr;
    decltype(&::FPDFPage_GetObject) FPDFPage_GetObject = nullptr;
    decltype(&::FPDFPageObj_GetType) FPDFPageObj_GetType = nullptr;
    decltype(&::FPDFPageObj_GetFillColor) FPDFPageObj_GetFillColor = nullptr;
    decltype(&::FPDFPageObj_SetFillColor) FPDFPageObj_SetFillColor = nullptr;
    decltype(&::FPDFPageObj_GetStrokeColor) FPDFPageObj_GetStrokeColor = nullptr;
    decltype(&::FPDFPageObj_SetStrokeColor) FPDFPageObj_SetStrokeColor = nullptr;
    decltype(&::FPDFFormObj_CountObjects) FPDFFormObj_CountObjects = nullptr;
    decltype(&::FPDFFormObj_GetObject) FPDFFormObj_GetObject = nullptr;
    decltype(&::FPDFPage_GetCropBox) FPDFPage_GetCropBox = nullptr;
    decltype(&::FPDFPage_GetMediaBox) FPDFPage_GetMediaBox = nullptr;
    decltype(&::FPDFPageObj_NewImageObj) FPDFPageObj_NewImageObj = nullptr;
    decltype(&::FPDFImageObj_SetBitmap) FPDFImageObj_SetBitmap = nullptr;
    decltype(&::FPDFImageObj_SetMatrix) FPDFImageObj_SetMatrix = nullptr;
    decltype(&::FPDFPage_InsertObject) FPDFPage_InsertObject = nullptr;
    decltype(&::FPDFPage_GenerateContent) FPDFPage_GenerateContent = nullptr;
    decltype(&::FPDF_SaveAsCopy) FPDF_SaveAsCopy = nullptr;
    decltype(&::FPDFLink_Enumerate) FPDFLink_Enumerate = nullptr;
    decltype(&::FPDFLink_GetAnnotRect) FPDFLink_GetAnnotRect = nullptr;
    decltype(&::FPDFLink_GetDest) FPDFLink_GetDest = nullptr;
    decltype(&::FPDFLink_GetAction) FPDFLink_GetAction = nullptr;
    decltype(&::FPDFAction_GetType) FPDFAction_GetType = nullptr;
    decltype(&::FPDFAction_GetDest) FPDFAction_GetDest = nullptr;
    decltype(&::FPDFAction_GetURIPath) FPDFAction_GetURIPath = nullptr;
    decltype(&::FPDFDest_GetDestPageIndex) FPDFDest_GetDestPageIndex = nullptr;
    decltype(&::FPDF_PageToDevice) FPDF_PageToDevice = nullptr;
    decltype(&::FPDF_RenderPageBitmapWithMatrix) FPDF_RenderPageBitmapWithMatrix = nullptr;
    decltype(&::FPDFBookmark_GetFirstChild) FPDFBookmark_GetFirstChild = nullptr;
    decltype(&::FPDFBookmark_GetNextSibling) FPDFBookmark_GetNextSibling = nullptr;
    decltype(&::FPDFBookmark_GetTitle) FPDFBookmark_GetTitle = nullptr;
    decltype(&::FPDFBookmark_GetDest) FPDFBookmark_GetDest = nullptr;
    decltype(&::FPDFBookmark_GetAction) FPDFBookmark_GetAction = nullptr;

    bool hasPageTexts() const
    {
        return FPDFText_LoadPage && FPDFText_ClosePage && FPDFText_CountChars && FPDFText_GetText;
    }
    bool hasStrongPageText() const
    {
        return FPDFPage_CountObjects && FPDFPage_GetObject && FPDFPageObj_GetType && FPDFPageObj_GetFillColor &&
               FPDFPageObj_SetFillColor;
    }
};

// The process-wide engine record: the first call loads the engine (once,
// also when two threads make it together), every later call returns the
// same record whatever came of that.
const Pdfium &pdfiumApi();

// Holds the process-wide engine lock for one sequence of engine calls. Not
// recursive: a sequence never starts another.
class PdfEngineLock {
public:
    PdfEngineLock();
    PdfEngineLock(const PdfEngineLock &) = delete;
    PdfEngineLock &operator=(const PdfEngineLock &) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

namespace pdfengine {

struct EntryPoint {
    const char *name;
    bool required;
};

// Every entry point of the record, in its order.
std::vector<EntryPoint> entryPoints();

// The entry points whose presence sets canWrite.
std::vector<std::string> writingGroup();

}  // namespace pdfengine
