// Page texts.
#include <glib.h>

#include <algorithm>

#include "platform/pdfium/standin.h"

extern "C" {

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page)
{
    if (!page)
        return nullptr;
    auto *text = new PdfEngineTextPage;
    gchar *utf8 = poppler_page_get_text(page->poppler);
    text->text = standin::utf16(utf8);
    g_free(utf8);
    return text;
}

void FPDFText_ClosePage(FPDF_TEXTPAGE text) { delete text; }

int FPDFText_CountChars(FPDF_TEXTPAGE text) { return text ? int(text->text.size()) : -1; }

// Writes count units from start and a terminating zero; returns the units
// written, the zero included.
int FPDFText_GetText(FPDF_TEXTPAGE text, int start, int count, unsigned short *result)
{
    if (!text || !result || start < 0 || count < 0)
        return 0;
    const int size = int(text->text.size());
    const int end = std::min(size, start + std::min(count, size));
    int written = 0;
    for (int i = start; i < end; ++i)
        result[written++] = text->text[std::size_t(i)];
    result[written] = 0;
    return written + 1;
}

}  // extern "C"
