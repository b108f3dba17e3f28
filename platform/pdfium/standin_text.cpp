// Page texts, laid out by poppler's text output as pdftotext lays them
// out: words of one line apart by a gap keep their space, which the
// selection text of poppler-glib drops between table cells.
#include <poppler/cpp/poppler-page.h>

#include <algorithm>

#include "platform/pdfium/standin.h"

namespace standin {

std::u16string pageText(PdfEnginePage *page)
{
    PdfEngineDocument *document = page->document;
    if (!document->text) {
        document->text.reset(
            poppler::document::load_from_file(document->path, document->password, document->password));
        if (!document->text)
            return {};
    }
    const std::unique_ptr<poppler::page> textPage(document->text->create_page(page->index));
    if (!textPage)
        return {};
    const poppler::ustring text = textPage->text();
    return std::u16string(reinterpret_cast<const char16_t *>(text.data()), text.size());
}

}  // namespace standin

extern "C" {

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page)
{
    if (!page)
        return nullptr;
    auto *text = new PdfEngineTextPage;
    text->text = standin::pageText(page);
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
