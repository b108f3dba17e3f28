#pragma once
// PWG raster documents ("image/pwg-raster", PWG 5102.4): the page header,
// the row compression, the turn of back sides in two-sided jobs, and the
// writer that appends one rendered page at a time to an open document.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

class QIODevice;

namespace pwg {

inline constexpr char syncWord[] = "RaS2";
inline constexpr int headerSize = 1796;

struct PageHeader {
    int resolution = 300;
    QString media;
    QString sides;
    double widthInches = 0;
    double heightInches = 0;
    int widthPixels = 0;
    int heightPixels = 0;
    bool colour = false;
    int totalPages = 1;
    int crossFeedTransform = 1;
    int feedTransform = 1;
};

QByteArray headerBytes(const PageHeader &header);

// The rows of a page image: height rows of width pixels, bytesPerPixel
// bytes each (1 or 3), rows bytesPerLine apart.
struct Rows {
    const uchar *pixels = nullptr;
    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    int bytesPerPixel = 1;

    const uchar *row(int y) const { return pixels + y * bytesPerLine; }
};

// How many rows directly after row y equal it, at most 255.
int repeatsAfter(const Rows &rows, int y);
// Appends row y's compressed form, standing for repeats + 1 rows, to out.
void encodeRow(const Rows &rows, int y, int repeats, QByteArray &out);
// Appends every row of the image, compressed, to out.
void encodeRows(const Rows &rows, QByteArray &out);

// What happens to a back side before it is written, and the header's
// transforms that tell the printer so.
struct BackSide {
    enum class Change { None, Turn, MirrorLeftRight, MirrorTopBottom } change = Change::None;
    int crossFeedTransform = 1;
    int feedTransform = 1;
};
bool isTwoSided(const QString &sides);
BackSide backSide(const QString &sheetBack, const QString &sides);
QImage applyBackSide(const QImage &page, BackSide::Change change);

class PwgPageWriter {
public:
    // file is open for writing and already holds the sync word.
    PwgPageWriter(QIODevice &file, int resolution, int pageCount, bool colour, QString media, QString sheetBack,
                  QString sides, double widthInches, double heightInches);

    // Appends one page made from image; false when the file reports an error.
    bool writePwgRaster(const QImage &image);

private:
    QIODevice &file_;
    int resolution_;
    int pageCount_;
    int pagesWritten_ = 0;
    bool colour_;
    QString media_;
    QString sheetBack_;
    QString sides_;
    double widthInches_;
    double heightInches_;
    QByteArray rowBuffer_;
};

}  // namespace pwg
