#pragma once
// Where the print pipeline gets a document's pages from: the PDF engine's
// services by default, synthetic pages in the tests.
#include <QSize>
#include <QString>

#include <functional>

class QImage;

class PrinterPages {
public:
    using PageSink = std::function<bool(const QImage &page)>;

    virtual ~PrinterPages() = default;
    // The number of pages; 0 when the file can't be read as a PDF.
    virtual int countPages(const QString &path) = 0;
    // Hands pages from to to (counted from 0) to onPage, each of exactly
    // size; "" on success, else a sentence for the person. Any thread.
    virtual QString renderPages(const QString &path, int from, int to, QSize size, const PageSink &onPage) = 0;
};

// The PDF engine's page count and print renders, which take the engine
// lock for each page.
class PdfPrinterPages : public PrinterPages {
public:
    int countPages(const QString &path) override;
    QString renderPages(const QString &path, int from, int to, QSize size, const PageSink &onPage) override;
};
