/*
 * Turns a rendered image into the bytes of one raster page: a fixed-size big-endian header, then
 * groups of equal rows, each group packed once. PwgPageWriter::writePwgRaster drives the path: it
 * counts pages to find back sides, mirrors and converts the image, writes headerBytes, then loops
 * over repeatsAfter and encodeRow. encodeRows runs the same loop into memory without a device. The
 * page count is the state that carries meaning between calls, so pages have to be passed in print
 * order.
 */
#include "shell/tools/pwg_raster.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pwg {

namespace {

// Text is cut to 63 bytes so that a zero byte from the cleared header still ends it. The page size
// name starts at 1732, so its last possible byte is 1794 and byte 1795, the header's last, stays
// zero.
constexpr int textFieldLength = 63;
// The count goes out as one byte and leaves out the first row, so one group covers at most 256
// rows.
constexpr int maxRowRepeats = 255;
// Repeats are stored as k - 1 (1 to 127) and literals as 257 - k (129 to 255). A run longer than
// 128 would make these two ranges collide.
constexpr int maxRun = 128;

// Byte positions within the header. Whatever lies between the fields written by headerBytes stays
// zero.
enum Offset {
    MediaClass = 0,
    Duplex = 272,
    ResolutionCrossFeed = 276,
    ResolutionFeed = 280,
    PageSizeWidth = 352,
    PageSizeHeight = 356,
    Tumble = 368,
    Width = 372,
    Height = 376,
    BitsPerColor = 384,
    BitsPerPixel = 388,
    BytesPerLine = 392,
    ColorSpace = 400,
    NumColors = 420,
    TotalPageCount = 452,
    CrossFeedTransform = 456,
    FeedTransform = 460,
    AlternatePrimary = 480,
    PageSizeName = 1732,
};

constexpr int colourSpaceSrgb = 19;
constexpr int colourSpaceSgray = 18;

void putInt(QByteArray &header, int offset, qint32 value)
{
    qToBigEndian(value, reinterpret_cast<uchar *>(header.data() + offset));
}

void putText(QByteArray &header, int offset, const QByteArray &text)
{
    std::memcpy(header.data() + offset, text.constData(), std::min<qsizetype>(text.size(), textFieldLength));
}

int points(double inches) { return int(std::lround(inches * 72)); }

}  // namespace

// Fills a zeroed buffer field by field, so the order of the calls doesn't matter. Bytes per line
// counts packed pixels without image padding: 5100 colour pixels give 15300.
QByteArray headerBytes(const PageHeader &h)
{
    QByteArray header(headerSize, '\0');
    const int bitsPerPixel = h.colour ? 24 : 8;
    putText(header, MediaClass, QByteArrayLiteral("PwgRaster"));
    putInt(header, Duplex, isTwoSided(h.sides) ? 1 : 0);
    putInt(header, ResolutionCrossFeed, h.resolution);
    putInt(header, ResolutionFeed, h.resolution);
    putInt(header, PageSizeWidth, points(h.widthInches));
    putInt(header, PageSizeHeight, points(h.heightInches));
    putInt(header, Tumble, h.sides == QLatin1String("two-sided-short-edge") ? 1 : 0);
    putInt(header, Width, h.widthPixels);
    putInt(header, Height, h.heightPixels);
    putInt(header, BitsPerColor, 8);
    putInt(header, BitsPerPixel, bitsPerPixel);
    putInt(header, BytesPerLine, h.widthPixels * bitsPerPixel / 8);
    putInt(header, ColorSpace, h.colour ? colourSpaceSrgb : colourSpaceSgray);
    putInt(header, NumColors, h.colour ? 3 : 1);
    putInt(header, TotalPageCount, h.totalPages);
    putInt(header, CrossFeedTransform, h.crossFeedTransform);
    putInt(header, FeedTransform, h.feedTransform);
    putInt(header, AlternatePrimary, 0x00FFFFFF);
    putText(header, PageSizeName, h.media.toLatin1());
    return header;
}

// Compares each later row with row y itself and stops at the first difference, the count limit or
// the last row. Only the pixel bytes are compared, because image rows may end in padding whose
// content means nothing. y must be a valid row.
int repeatsAfter(const Rows &rows, int y)
{
    const qsizetype rowBytes = qsizetype(rows.width) * rows.bytesPerPixel;
    int repeats = 0;
    while (repeats < maxRowRepeats && y + repeats + 1 < rows.height &&
           std::memcmp(rows.row(y), rows.row(y + repeats + 1), rowBytes) == 0)
        ++repeats;
    return repeats;
}

namespace {

// Pixels of Bpp bytes compared at a fixed size, which the compiler turns
// into plain loads: the comparison runs for every pixel of a page.
template <int Bpp>
void encodeRowOf(const uchar *row, int width, QByteArray &out)
{
    auto pixel = [&](int x) { return row + qsizetype(x) * Bpp; };
    auto same = [&](int a, int b) { return std::memcmp(pixel(a), pixel(b), Bpp) == 0; };
    auto append = [&](int from, int count) {
        out.append(reinterpret_cast<const char *>(pixel(from)), qsizetype(count) * Bpp);
    };
    int x = 0;
    while (x < width) {
        // The last pixel is handled first, so the comparison with x + 1 below can't read past the
        // row.
        if (x == width - 1) {
            out.append(char(0));
            append(x, 1);
            ++x;
        } else if (same(x + 1, x)) {
            // The branch condition has already matched two pixels, so counting resumes at the
            // third.
            int k = 2;
            while (k < maxRun && x + k < width && same(x + k, x))
                ++k;
            out.append(char(k - 1));
            append(x, 1);
            x += k;
        } else {
            // Up to the first pixel that starts a repeat, which then gets a
            // run of its own.
            int end = x + 1;
            // The test for a following pixel keeps the comparison inside the row and lets the last
            // pixel join the literal. For 1 2 3 3 the scan stops at the first 3, leaving a literal
            // of two.
            while (end < width && end - x < maxRun && !(end + 1 < width && same(end, end + 1)))
                ++end;
            const int k = end - x;
            // Two literal pixels give 255 and 128 give 129. A lone pixel is written as a repeat
            // run of one, hence 0.
            out.append(char(k == 1 ? 0 : 257 - k));
            append(x, k);
            x += k;
        }
    }
}

}  // namespace

// The count is cast to one byte, so repeats must be within 0 to 255, as repeatsAfter returns it.
// Any pixel size other than 3 is read as one byte.
void encodeRow(const Rows &rows, int y, int repeats, QByteArray &out)
{
    out.append(char(repeats));
    if (rows.bytesPerPixel == 3)
        encodeRowOf<3>(rows.row(y), rows.width, out);
    else
        encodeRowOf<1>(rows.row(y), rows.width, out);
}

void encodeRows(const Rows &rows, QByteArray &out)
{
    for (int y = 0; y < rows.height;) {
        const int repeats = repeatsAfter(rows, y);
        encodeRow(rows, y, repeats, out);
        y += repeats + 1;
    }
}

// The match is case-sensitive and by prefix, while the tumble field and backSide compare whole
// keywords.
bool isTwoSided(const QString &sides) { return sides.startsWith(QLatin1String("two-sided")); }

// For flipped sheets the edge picks the axis: short edge mirrors left to right with cross-feed -1,
// long edge mirrors top to bottom with feed -1. Unrecognised sheet-back values leave the page and
// both transforms at their defaults.
BackSide backSide(const QString &sheetBack, const QString &sides)
{
    const bool shortEdge = sides == QLatin1String("two-sided-short-edge");
    const bool longEdge = sides == QLatin1String("two-sided-long-edge");
    BackSide back;
    if (sheetBack == QLatin1String("rotated")) {
        back.change = BackSide::Change::Turn;
    } else if (sheetBack == QLatin1String("flipped")) {
        if (shortEdge) {
            back.change = BackSide::Change::MirrorLeftRight;
            back.crossFeedTransform = -1;
        } else if (longEdge) {
            back.change = BackSide::Change::MirrorTopBottom;
            back.feedTransform = -1;
        }
    } else if (sheetBack == QLatin1String("manual-tumble") && shortEdge) {
        back.change = BackSide::Change::Turn;
    }
    return back;
}

QImage applyBackSide(const QImage &page, BackSide::Change change)
{
    switch (change) {
    case BackSide::Change::None: return page;
    // Mirroring on both axes amounts to a half turn.
    case BackSide::Change::Turn: return page.mirrored(true, true);
    case BackSide::Change::MirrorLeftRight: return page.mirrored(true, false);
    case BackSide::Change::MirrorTopBottom: return page.mirrored(false, true);
    }
    return page;
}

PwgPageWriter::PwgPageWriter(QIODevice &file, int resolution, int pageCount, bool colour, QString media,
                             QString sheetBack, QString sides, double widthInches, double heightInches)
    : file_(file), resolution_(resolution), pageCount_(pageCount), colour_(colour), media_(std::move(media)),
      sheetBack_(std::move(sheetBack)), sides_(std::move(sides)), widthInches_(widthInches),
      heightInches_(heightInches)
{
}

bool PwgPageWriter::writePwgRaster(const QImage &image)
{
    // Counting before the parity test makes the first page 1, so even numbers are back sides. A
    // page whose write fails is counted too.
    ++pagesWritten_;
    BackSide back;
    if (isTwoSided(sides_) && pagesWritten_ % 2 == 0)
        back = backSide(sheetBack_, sides_);

    // This image owns the pixels that rows points into below, so it has to live until the loop
    // ends.
    const QImage page = applyBackSide(image, back.change)
                            .convertToFormat(colour_ ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    PageHeader header;
    header.resolution = resolution_;
    header.media = media_;
    header.sides = sides_;
    header.widthInches = widthInches_;
    header.heightInches = heightInches_;
    header.widthPixels = page.width();
    header.heightPixels = page.height();
    header.colour = colour_;
    header.totalPages = pageCount_;
    header.crossFeedTransform = back.crossFeedTransform;
    header.feedTransform = back.feedTransform;
    const QByteArray head = headerBytes(header);
    bool ok = file_.write(head) == head.size();

    // The stride comes from the image because Qt pads its rows to four bytes: six RGB pixels take
    // 18 bytes but lie 20 apart.
    const Rows rows{page.constBits(), page.width(), page.height(), page.bytesPerLine(), colour_ ? 3 : 1};
    rowBuffer_.reserve(qsizetype(rows.width) * rows.bytesPerPixel + 64);
    for (int y = 0; ok && y < rows.height;) {
        const int repeats = repeatsAfter(rows, y);
        rowBuffer_.resize(0);  // keeps the reserved room
        encodeRow(rows, y, repeats, rowBuffer_);
        // A short write counts as failure and ends the loop, leaving a partial page in the device.
        ok = file_.write(rowBuffer_) == rowBuffer_.size();
        y += repeats + 1;
    }
    return ok;
}

}  // namespace pwg
