/*
 * Passes page counting and rendering straight on to PdfDocument, with arguments, results and error
 * text unchanged.
 */
#include "shell/tools/printer_pages.h"

#include "shell/documents/pdf_document.h"

int PdfPrinterPages::countPages(const QString &path) { return PdfDocument::countPages(path); }

QString PdfPrinterPages::renderPages(const QString &path, int from, int to, QSize size, const PageSink &onPage)
{
    return PdfDocument::renderPages(path, from, to, size, onPage);
}
