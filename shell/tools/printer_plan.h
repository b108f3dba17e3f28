#pragma once
// How a PDF reaches a printer, decided from the print request and the
// printer's details alone: which pages, which document format, and for
// rendered pages their paper size, resolution, colour and pixel size. Also
// the request line handed to the printing program. No I/O here.
#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace printplan {

struct PageRange {
    int from = 1;  // counted from 1
    int to = 1;
    bool partial = false;
};

// opts "from" and "to" clamped to a document of pageCount pages (at least 1).
PageRange clampPages(const QVariantMap &opts, int pageCount);

enum class Route {
    Pdf,        // the file unchanged
    PdfRange,   // the file unchanged, with a page range
    PwgRaster,  // the pages rendered into one raster document
    Jpeg,       // one picture file per page, one job each
    NoFormat,   // the printer takes none of the three
    NoRange,    // takes only PDF and can't pick pages out of it
};

Route chooseRoute(const QStringList &formats, bool pageRanges, bool partial);

// The page size in inches that a media keyword names ("iso_a4_210x297mm");
// 8.5 x 11 in when it names none, or none that makes sense.
QSizeF mediaSizeInches(const QString &media);

// Dots per inch for rendered pages.
int chooseResolution(Route route, const QVariantList &pwgResolutions);

// Whether rendered pages are in colour.
bool chooseColour(Route route, bool asked, const QStringList &pwgTypes);

// The rendered page's size in pixels.
QSize pixelSize(QSizeF inches, int dpi);

// Sizes no page of ours may exceed: the memory of one page image, and what
// the image and raster formats can describe.
constexpr qint64 maxPagePixels = 100'000'000;
constexpr int maxPageSide = 32767;
bool fitsInMemory(QSize pixels);

// The compact request object the printing program reads on its standard
// input, without a line end.
QByteArray requestBytes(const QVariantMap &opts, const QString &file, const QString &format, const QString &pages);

// "3-7"
QString rangeText(const PageRange &range);

}  // namespace printplan
