#include "testing/pwg_reader/pwg_reader.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <set>

namespace pwgreader {

namespace {

constexpr int headerSize = 1796;

// The fields this system sets; every other header byte must be zero.
struct Field {
    int offset;
    int size;
};
constexpr Field setFields[] = {
    {0, 64},   {272, 4}, {276, 4}, {280, 4}, {352, 4}, {356, 4}, {368, 4}, {372, 4}, {376, 4}, {384, 4},
    {388, 4},  {392, 4}, {400, 4}, {420, 4}, {452, 4}, {456, 4}, {460, 4}, {480, 4}, {1732, 64},
};

qint32 intAt(const char *header, int offset) { return qFromBigEndian<qint32>(header + offset); }

// A text field: its bytes up to the first zero, which must come within
// the first 64, with only zeros after it.
bool textAt(const char *header, int offset, QByteArray &text)
{
    const char *field = header + offset;
    const void *end = std::memchr(field, 0, 64);
    if (!end)
        return false;
    const int length = int(static_cast<const char *>(end) - field);
    for (int i = length; i < 64; ++i)
        if (field[i] != 0)
            return false;
    text = QByteArray(field, length);
    return true;
}

QString checkHeader(const char *header, Page &page)
{
    std::set<int> known;
    for (const Field &f : setFields)
        for (int i = 0; i < f.size; ++i)
            known.insert(f.offset + i);
    for (int i = 0; i < headerSize; ++i)
        if (!known.count(i) && header[i] != 0)
            return QStringLiteral("header byte %1 is not zero").arg(i);

    QByteArray mediaClass, sizeName;
    if (!textAt(header, 0, mediaClass) || mediaClass != "PwgRaster")
        return QStringLiteral("MediaClass is not PwgRaster");
    if (!textAt(header, 1732, sizeName) || sizeName.isEmpty())
        return QStringLiteral("PageSizeName is empty or unterminated");
    page.pageSizeName = QString::fromLatin1(sizeName);

    const int duplex = intAt(header, 272), tumble = intAt(header, 368);
    if ((duplex != 0 && duplex != 1) || (tumble != 0 && tumble != 1) || (tumble && !duplex))
        return QStringLiteral("Duplex %1 with Tumble %2").arg(duplex).arg(tumble);
    page.duplex = duplex;
    page.tumble = tumble;

    const int crossRes = intAt(header, 276), feedRes = intAt(header, 280);
    if (crossRes <= 0 || crossRes != feedRes)
        return QStringLiteral("HWResolution %1 x %2").arg(crossRes).arg(feedRes);
    page.resolution = crossRes;

    const int width = intAt(header, 372), height = intAt(header, 376);
    if (width <= 0 || height <= 0)
        return QStringLiteral("page of %1 x %2 pixels").arg(width).arg(height);
    page.pageWidthPoints = intAt(header, 352);
    page.pageHeightPoints = intAt(header, 356);
    // The pixels cover the page to within a point (each side rounded).
    auto pointsOf = [&](int pixels) { return double(pixels) * 72 / crossRes; };
    if (std::abs(pointsOf(width) - page.pageWidthPoints) > 1 || std::abs(pointsOf(height) - page.pageHeightPoints) > 1)
        return QStringLiteral("PageSize %1 x %2 does not match %3 x %4 pixels at %5 dpi")
            .arg(page.pageWidthPoints)
            .arg(page.pageHeightPoints)
            .arg(width)
            .arg(height)
            .arg(crossRes);

    const int bitsPerColor = intAt(header, 384), bitsPerPixel = intAt(header, 388);
    const int bytesPerLine = intAt(header, 392), colorSpace = intAt(header, 400), numColors = intAt(header, 420);
    if (bitsPerColor != 8)
        return QStringLiteral("BitsPerColor %1").arg(bitsPerColor);
    if (colorSpace == 19 && numColors == 3 && bitsPerPixel == 24)
        page.colour = true;
    else if (!(colorSpace == 18 && numColors == 1 && bitsPerPixel == 8))
        return QStringLiteral("ColorSpace %1 with %2 colours of %3 bits").arg(colorSpace).arg(numColors).arg(bitsPerPixel);
    if (bytesPerLine != width * bitsPerPixel / 8)
        return QStringLiteral("BytesPerLine %1 for %2 pixels").arg(bytesPerLine).arg(width);

    page.totalPageCount = intAt(header, 452);
    if (page.totalPageCount <= 0)
        return QStringLiteral("TotalPageCount %1").arg(page.totalPageCount);
    page.crossFeedTransform = intAt(header, 456);
    page.feedTransform = intAt(header, 460);
    for (int t : {page.crossFeedTransform, page.feedTransform})
        if (t != 1 && t != -1)
            return QStringLiteral("transform %1").arg(t);
    if (quint32(intAt(header, 480)) != 0x00FFFFFFu)
        return QStringLiteral("AlternatePrimary is not white");

    page.image = QImage(width, height, page.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (page.image.isNull())
        return QStringLiteral("no memory for a page of %1 x %2").arg(width).arg(height);
    return QString();
}

// Decodes the page's rows from data at pos; moves pos past them.
QString decodeRows(const QByteArray &data, qsizetype &pos, Page &page)
{
    QImage &image = page.image;
    const int bpp = page.colour ? 3 : 1;
    const int width = image.width();
    auto byteAt = [&](qsizetype at) { return uchar(data[at]); };
    for (int y = 0; y < image.height();) {
        if (pos >= data.size())
            return QStringLiteral("the rows end at row %1 of %2").arg(y).arg(image.height());
        const int repeats = byteAt(pos++);
        if (y + repeats + 1 > image.height())
            return QStringLiteral("row %1 repeats past the page's end").arg(y);
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width;) {
            if (pos >= data.size())
                return QStringLiteral("row %1 ends at pixel %2").arg(y).arg(x);
            const int code = byteAt(pos++);
            if (code == 128)
                return QStringLiteral("the run byte 128 in row %1").arg(y);
            const int count = code < 128 ? code + 1 : 257 - code;
            const int stored = code < 128 ? 1 : count;
            if (x + count > width)
                return QStringLiteral("a run past the end of row %1").arg(y);
            if (pos + qsizetype(stored) * bpp > data.size())
                return QStringLiteral("row %1 is cut short").arg(y);
            if (code < 128) {
                for (int i = 0; i < count; ++i)
                    std::memcpy(row + (x + i) * bpp, data.constData() + pos, bpp);
            } else {
                std::memcpy(row + x * bpp, data.constData() + pos, std::size_t(count) * bpp);
            }
            pos += qsizetype(stored) * bpp;
            x += count;
        }
        for (int r = 1; r <= repeats; ++r)
            std::memcpy(image.scanLine(y + r), row, std::size_t(width) * bpp);
        y += repeats + 1;
    }
    return QString();
}

}  // namespace

Document read(const QByteArray &bytes)
{
    Document document;
    if (!bytes.startsWith("RaS2")) {
        document.fault = QStringLiteral("no sync word");
        return document;
    }
    qsizetype pos = 4;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < headerSize) {
            document.fault = QStringLiteral("%1 bytes after page %2").arg(bytes.size() - pos).arg(document.pages.size());
            return document;
        }
        Page page;
        const QString headerFault = checkHeader(bytes.constData() + pos, page);
        if (!headerFault.isEmpty()) {
            document.fault = QStringLiteral("page %1: %2").arg(document.pages.size() + 1).arg(headerFault);
            return document;
        }
        pos += headerSize;
        const QString rowFault = decodeRows(bytes, pos, page);
        if (!rowFault.isEmpty()) {
            document.fault = QStringLiteral("page %1: %2").arg(document.pages.size() + 1).arg(rowFault);
            return document;
        }
        document.pages.push_back(std::move(page));
    }
    if (document.pages.empty()) {
        document.fault = QStringLiteral("no pages");
        return document;
    }
    for (const Page &page : document.pages)
        if (page.totalPageCount != int(document.pages.size())) {
            document.fault = QStringLiteral("TotalPageCount %1 in a document of %2 pages")
                                 .arg(page.totalPageCount)
                                 .arg(document.pages.size());
            return document;
        }
    return document;
}

}  // namespace pwgreader
