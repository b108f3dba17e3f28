// The export with notes: a copy of a PDF with the person's handwritten
// notes burnt into its pages, each page's strokes as one transparent image
// drawn over the page. The copy goes into a ".part" sibling of dest and
// replaces dest only once it is complete, so a failed export leaves dest,
// which may be the source itself, as it was.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "common/atomic_file.h"
#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/pdf_notes.h"
#include "shell/documents/pdf_page.h"

namespace {

// The engine's file writer over an open file: each block is appended, and a
// block written only in part fails the save.
struct BlockWriter : FPDF_FILEWRITE {
    explicit BlockWriter(QIODevice &file) : FPDF_FILEWRITE{1, &BlockWriter::writeBlock}, file(file) {}
    static int writeBlock(FPDF_FILEWRITE *self, const void *data, unsigned long size)
    {
        auto *writer = static_cast<BlockWriter *>(self);
        const bool whole = writer->file.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
        writer->failed = writer->failed || !whole;
        return whole ? 1 : 0;
    }
    QIODevice &file;
    bool failed = false;
};

pdfnotes::PageBox pageBox(const Pdfium &api, FPDF_PAGE page, double pw, double ph)
{
    float left = 0, bottom = 0, right = 0, top = 0;
    if (api.FPDFPage_GetCropBox(page, &left, &bottom, &right, &top) ||
        api.FPDFPage_GetMediaBox(page, &left, &bottom, &right, &top))
        return {left, bottom, right, top};
    return {0, 0, pw, ph};
}

// Burns the strokes into a loaded page: false when the engine would not
// take the image.
bool addNotes(const Pdfium &api, FPDF_DOCUMENT document, FPDF_PAGE page, const QJsonArray &strokes,
              QSizeF canvas, double pw, double ph)
{
    QImage notes = pdfnotes::drawNotes(strokes, canvas, QSizeF(pw, ph));
    if (notes.isNull())
        return false;
    const int rotation = ((api.FPDFPage_GetRotation(page) % 4) + 4) % 4;
    const pdfnotes::Placement m = pdfnotes::placement(pageBox(api, page, pw, ph), rotation, pw, ph);

    FPDF_BITMAP bitmap =
        api.FPDFBitmap_CreateEx(notes.width(), notes.height(), PdfBitmapBGRA, notes.bits(), int(notes.bytesPerLine()));
    FPDF_PAGEOBJECT image = bitmap ? api.FPDFPageObj_NewImageObj(document) : nullptr;
    FPDF_PAGE pages[] = {page};
    const bool placed = image && api.FPDFImageObj_SetBitmap(pages, 1, image, bitmap) &&
                        api.FPDFImageObj_SetMatrix(image, m.a, m.b, m.c, m.d, m.e, m.f);
    if (bitmap)
        api.FPDFBitmap_Destroy(bitmap);
    if (!placed)
        return false;
    api.FPDFPage_InsertObject(page, image);
    api.FPDFPage_GenerateContent(page);
    return true;
}

}  // namespace

QString PdfDocument::exportWithNotes(const QString &src, const QString &notesPath, const QString &dest)
{
    const Pdfium &api = pdfiumApi();
    if (!api.ok || !api.canWrite)
        return tr("This Vellora install can't write PDFs.");

    QFile notesFile(notesPath);
    if (!notesFile.open(QIODevice::ReadOnly))
        return tr("The notes couldn't be read.");
    const QJsonObject notes = QJsonDocument::fromJson(notesFile.readAll()).object();
    notesFile.close();
    const QJsonArray canvasSize = notes.value(QLatin1String("canvas")).toArray();
    const QSizeF canvas(canvasSize.at(0).toDouble(), canvasSize.at(1).toDouble());
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return tr("The notes are from an older version and couldn't be placed.");

    FPDF_DOCUMENT document = nullptr;
    int pageCount = 0;
    {
        PdfEngineLock lock;
        document = api.FPDF_LoadDocument(src.toLocal8Bit().constData(), nullptr);
        if (!document)
            return tr("The PDF couldn't be opened.");
        pageCount = api.FPDF_GetPageCount(document);
    }
    auto closeDocument = [&] {
        PdfEngineLock lock;
        api.FPDF_CloseDocument(document);
    };

    // QJsonObject keeps its keys in text order: "10" comes before "2".
    const QJsonObject pages = notes.value(QLatin1String("pages")).toObject();
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const int index = it.key().toInt();
        const QJsonArray strokes = it.value().toArray();
        if (index < 0 || index >= pageCount || strokes.isEmpty())
            continue;
        bool added = true;
        {
            PdfEngineLock lock;
            pdfpage::LoadedPage page(api, document, index);
            double pw = 0, ph = 0;
            // A page of no size has nowhere to put notes.
            if (!page || !pdfpage::pageSize(api, page.get(), pw, ph))
                continue;
            added = addNotes(api, document, page.get(), strokes, canvas, pw, ph);
        }
        if (!added) {
            closeDocument();
            return tr("The notes couldn't be added to page %1.").arg(index + 1);
        }
    }

    bool saved = false;
    {
        PdfEngineLock lock;
        saved = files::writeAtomically(dest, dest + QStringLiteral(".part"), [&](QIODevice &file) {
            BlockWriter writer(file);
            return api.FPDF_SaveAsCopy(document, &writer, PdfSaveNoIncremental) && !writer.failed;
        });
    }
    closeDocument();
    return saved ? QString() : tr("The copy couldn't be written.");
}
