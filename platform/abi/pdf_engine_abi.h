/*
 * Lays down the types, calls and values through which the shell drives the engine over a plain C
 * boundary. Work flows from library start to a document, from there to its pages, and from a page
 * to its text, links and objects; bitmaps are made separately and passed in for drawing. Null
 * handles and zero FPDF_BOOL results signal failure. Since entry points are found by name, no
 * compiler or linker catches a mismatch: signatures, field order and numbers must agree exactly
 * with the engine.
 */
#pragma once
// The C interface of the PDF engine as the shell calls it: handle types,
// records and values, declared by us from the engine's published interface.
// The shell never links the engine; it looks these entry points up by name
// (pdf_engine.h). The stand-in engines of the build export them.

#ifdef __cplusplus
extern "C" {
#endif

// Each handle points to a different incomplete struct, so the compiler rejects a page passed where
// a document is expected.
typedef struct PdfEngineDocument *FPDF_DOCUMENT;
typedef struct PdfEnginePage *FPDF_PAGE;
typedef struct PdfEngineTextPage *FPDF_TEXTPAGE;
typedef struct PdfEngineBitmap *FPDF_BITMAP;
typedef struct PdfEnginePageObject *FPDF_PAGEOBJECT;
typedef struct PdfEngineLink *FPDF_LINK;
typedef struct PdfEngineDest *FPDF_DEST;
typedef struct PdfEngineAction *FPDF_ACTION;
typedef struct PdfEngineBookmark *FPDF_BOOKMARK;

typedef int FPDF_BOOL;
// unsigned long has 64 bits on 64-bit Linux but 32 on Windows, so a fixed-width type here would
// change the calls on one of them.
typedef unsigned long FPDF_DWORD;
typedef const char *FPDF_STRING;
typedef const char *FPDF_BYTESTRING;

typedef struct {
    int version;
    const char **m_pUserFontPaths;  // null-terminated
    void *m_pIsolate;
    unsigned int m_v8EmbedderSlot;
} FPDF_LIBRARY_CONFIG;

// A point maps to x' = a*x + c*y + e and y' = b*x + d*y + f: with 2, 0, 0, 2, 10, 20 the point 3,4
// lands on 16,28.
typedef struct {
    float a, b, c, d, e, f;
} FS_MATRIX;

// In page space y grows upwards, so top is the larger number there. The order also differs from
// the box calls below, which return left, bottom, right, top.
typedef struct {
    float left, top, right, bottom;
} FS_RECTF;

typedef struct FPDF_FILEWRITE_ {
    int version;
    // Returns non-zero when the whole block was written.
    int (*WriteBlock)(struct FPDF_FILEWRITE_ *self, const void *data, unsigned long size);
} FPDF_FILEWRITE;

// Entry points, in the order of the shell's record.
void FPDF_InitLibrary(void);
void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG *config);
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password);
// Pages go on using their document after loading, so close them first.
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
unsigned long FPDF_GetLastError(void);
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
float FPDF_GetPageWidthF(FPDF_PAGE page);
float FPDF_GetPageHeightF(FPDF_PAGE page);
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags);
// When first_scan is given, drawing goes into the caller's memory, which must outlive the bitmap.
// stride counts bytes per row: 100 pixels of a four-byte format need at least 400.
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *first_scan, int stride);
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short *result);
int FPDFPage_GetRotation(FPDF_PAGE page);
int FPDFPage_CountObjects(FPDF_PAGE page);
FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);
FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int *R, unsigned int *G, unsigned int *B,
                                   unsigned int *A);
FPDF_BOOL FPDFPageObj_SetFillColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B,
                                   unsigned int A);
FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int *R, unsigned int *G, unsigned int *B,
                                     unsigned int *A);
FPDF_BOOL FPDFPageObj_SetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B,
                                     unsigned int A);
// Forms hold objects of their own, possibly further forms, so a walk over a page has to descend
// into them.
int FPDFFormObj_CountObjects(FPDF_PAGEOBJECT form_object);
FPDF_PAGEOBJECT FPDFFormObj_GetObject(FPDF_PAGEOBJECT form_object, unsigned long index);
FPDF_BOOL FPDFPage_GetCropBox(FPDF_PAGE page, float *left, float *bottom, float *right, float *top);
FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float *left, float *bottom, float *right, float *top);
// An image reaches the file in steps: create it, set bitmap and matrix, insert it, generate the
// page content, then save.
FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document);
FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE *pages, int count, FPDF_PAGEOBJECT image_object, FPDF_BITMAP bitmap);
// The matrix stretches a unit square: 200, 0, 0, 100, 50, 60 gives an image 200 by 100 points with
// its lower left corner at 50,60.
FPDF_BOOL FPDFImageObj_SetMatrix(FPDF_PAGEOBJECT image_object, double a, double b, double c, double d, double e,
                                 double f);
void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);
FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE *file_write, FPDF_DWORD flags);
FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int *start_pos, FPDF_LINK *link_annot);
FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link_annot, FS_RECTF *rect);
FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT document, FPDF_LINK link);
FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link);
unsigned long FPDFAction_GetType(FPDF_ACTION action);
FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action);
unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT document, FPDF_ACTION action, void *buffer, unsigned long buflen);
int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest);
FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            double page_x, double page_y, int *device_x, int *device_y);
void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *matrix,
                                     const FS_RECTF *clipping, int flags);
FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void *buffer, unsigned long buflen);
FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);
FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark);

#ifdef __cplusplus
}
#endif

// Values the shell passes and reads, by their meaning in the engine's
// published interface.
enum PdfEngineValue {
    PdfBitmapBGRx = 3,  // four bytes a pixel, the fourth ignored: a 32-bit RGB image
    PdfBitmapBGRA = 4,  // a 32-bit ARGB image
    // The render values are single bits to be combined with or: both together are 0x801.
    PdfRenderAnnotations = 0x01,
    PdfRenderForPrinting = 0x800,
    PdfErrorUnknown = 1,
    PdfErrorFile = 2,      // not found or unreadable
    PdfErrorFormat = 3,    // not a PDF, or damaged
    PdfErrorPassword = 4,  // a password is needed
    PdfActionGoTo = 1,
    PdfActionUri = 3,
    PdfObjectText = 1,
    PdfObjectForm = 5,
    PdfSaveNoIncremental = 2,
};
