/*
 * Checks the raster code at three levels: exact compressed bytes for small pages, header fields at
 * literal offsets, and whole documents passed through PwgPageWriter and read back with pwgreader.
 * The small helpers build grey rows and expected byte lists, so a failing case prints as integers.
 * Document tests put the sync word into the buffer first, since the writer appends only headers
 * and rows. The last test swaps the buffer for a device with limited room to see write errors come
 * back.
 */
#include "shell/tools/pwg_raster.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pwg_reader/pwg_reader.h"

namespace {

using Bytes = std::vector<int>;

// The cast to uchar keeps bytes above 127 positive where char is signed; without it 255 would turn
// into -1 and match no expected list.
Bytes bytesOf(const QByteArray &data)
{
    Bytes out;
    for (char c : data)
        out.push_back(uchar(c));
    return out;
}

// A row of pixels repeated into a grey page of `rows` rows.
QByteArray encodeGrey(const Bytes &row, int rows)
{
    // Rows are laid end to end without padding, so the stride passed below equals the row length.
    std::vector<uchar> pixels;
    for (int y = 0; y < rows; ++y)
        for (int v : row)
            pixels.push_back(uchar(v));
    QByteArray out;
    pwg::encodeRows({pixels.data(), int(row.size()), rows, qsizetype(row.size()), 1}, out);
    return out;
}

Bytes repeated(const Bytes &part, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Odd positions hold 200 and even ones stay below 100, so no pixel equals its neighbour and the
// encoder finds no repeat in the row.
Bytes distinctNeighbours(int count)
{
    Bytes row;
    for (int i = 0; i < count; ++i)
        row.push_back(i % 2 ? 200 : i % 100);
    return row;
}

// One grey row, how many times it is stacked, and the bytes the whole page must give, including
// the leading row-repeat byte of each group.
struct RowCase {
    const char *what;
    Bytes row;
    int rows;
    Bytes expected;
};

TEST(PwgRows, EncodeAsTheFormatSays)
{
    // 130 is two more than the longest run, so the row has to split into literals of 128 and 2,
    // whose count bytes are 129 and 255.
    const Bytes distinct = distinctNeighbours(130);
    // The first case shows both levels of packing. Ten equal rows give a repeat byte of 9, and
    // 1700 equal pixels split into 13 runs of 128, which cover 1664, plus one of 36, written as
    // 35. With 129 equal pixels, the one left after a full run takes the last-pixel path and gets
    // count 0.
    const RowCase cases[] = {
        {"white row with nine equal rows after it", Bytes(1700, 255), 10,
         Bytes{9} + repeated({127, 255}, 13) + Bytes{35, 255}},
        {"literal then repeat", {1, 2, 3, 3}, 1, {0, 255, 1, 2, 1, 3}},
        {"single literal then repeat of three", {1, 2, 2, 2}, 1, {0, 0, 1, 2, 2}},
        {"repeat then last pixel", {5, 5, 7}, 1, {0, 1, 5, 0, 7}},
        {"one pixel", {42}, 1, {0, 0, 42}},
        {"two different pixels", {9, 8}, 1, {0, 255, 9, 8}},
        {"128 equal pixels in one run", Bytes(128, 3), 1, {0, 127, 3}},
        {"129 equal pixels", Bytes(129, 3), 1, {0, 127, 3, 0, 3}},
        {"130 pixels unlike their neighbours", distinct, 1,
         Bytes{0, 129} + Bytes(distinct.begin(), distinct.begin() + 128) + Bytes{255, distinct[128], distinct[129]}},
        {"a row of 256 rows, then one more", {1, 2}, 257, {255, 255, 1, 2, 0, 255, 1, 2}},
    };
    for (const RowCase &c : cases)
        EXPECT_EQ(bytesOf(encodeGrey(c.row, c.rows)), c.expected) << c.what;
}

// Eleven full groups of 256 rows cover 2816 of the 3000. The remaining 184 form the twelfth group,
// whose repeat byte is 183.
TEST(PwgRows, ThreeThousandEqualRowsMakeTwelveGroups)
{
    const QByteArray out = encodeGrey(Bytes(10, 0), 3000);
    const Bytes group = {9, 0};  // ten black pixels in one run
    Bytes expected;
    for (int i = 0; i < 11; ++i)
        expected = expected + Bytes{255} + group;
    expected = expected + Bytes{183} + group;
    EXPECT_EQ(bytesOf(out), expected);
}

TEST(PwgRows, ColourPixelsCompareAllThreeBytes)
{
    // The third pixel differs from the others only in its last byte, so comparing fewer than three
    // bytes would wrongly extend the run to it.
    const uchar pixels[] = {1, 2, 3, 1, 2, 3, 1, 2, 4};
    QByteArray out;
    pwg::encodeRows({pixels, 3, 1, 9, 3}, out);
    EXPECT_EQ(bytesOf(out), (Bytes{0, 1, 1, 2, 3, 0, 1, 2, 4}));
}

// Noisy, flat and striped pages of many widths, grey and colour, through the
// writer and back through the strict reader: the same pixels, and never the
// byte 128 as a run.
TEST(PwgRows, RoundTripThroughTheStrictReader)
{
    // A fixed seed gives the same noise on each run, so a failure can be reproduced.
    QRandomGenerator random(7);
    for (bool colour : {false, true}) {
        // Widths 127 to 130 sit around the 128-pixel run limit and 257 needs more than two full
        // runs. Widths 1 to 3 reach the last-pixel path almost at once.
        for (int width : {1, 2, 3, 127, 128, 129, 130, 257, 1000}) {
            QImage image(width, 40, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < width; ++x) {
                    // Bands of eight rows take turns: noise, flat, then stripes three pixels wide.
                    // The flat and striped bands have equal rows and so exercise row repeats,
                    // while noise drawn from four levels mixes literals with short runs.
                    const int kind = (y / 8) % 3;
                    const uint v = kind == 0 ? random.bounded(4) * 80 : kind == 1 ? 255 : (x / 3) % 2 * 255;
                    image.setPixel(x, y, qRgb(v, 255 - v, (v * 7) & 255));
                }
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            // The reader gets the buffer as a complete document, so the sync word has to come
            // before the first page.
            buffer.write(pwg::syncWord, 4);
            pwg::PwgPageWriter writer(buffer, 100, 1, colour, QStringLiteral("na_letter_8.5x11in"), {}, {},
                                      width / 100.0, 0.4);
            ASSERT_TRUE(writer.writePwgRaster(image));
            const pwgreader::Document document = pwgreader::read(buffer.data());
            ASSERT_TRUE(document.fault.isEmpty()) << document.fault.toStdString() << " width " << width;
            // The expected image goes through the same conversion as in the writer, so only the
            // packing and unpacking can cause a difference.
            const QImage expected =
                image.convertToFormat(colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
            EXPECT_EQ(document.pages.at(0).image, expected) << "width " << width << " colour " << colour;
        }
    }
}

qint32 field(const QByteArray &header, int offset)
{
    return qFromBigEndian<qint32>(header.constData() + offset);
}

// The offsets are spelled out as numbers because the enum is private to the implementation; a
// wrong entry there shows up here. A4 also checks the rounding to points: 210 mm is 595.28 and
// becomes 595, while 297 mm is 841.89 and becomes 842.
TEST(PwgHeader, FieldsAtTheirOffsets)
{
    struct Case {
        const char *what;
        bool colour;
        int resolution;
        double w, h;
        int pixelsW, pixelsH;
        int pointsW, pointsH;
    } cases[] = {
        {"A4 grey at 300 dpi", false, 300, 210 / 25.4, 297 / 25.4, 2480, 3508, 595, 842},
        {"letter colour at 600 dpi", true, 600, 8.5, 11, 5100, 6600, 612, 792},
    };
    for (const Case &c : cases) {
        pwg::PageHeader h;
        h.resolution = c.resolution;
        h.media = QStringLiteral("iso_a4_210x297mm");
        h.sides = QStringLiteral("two-sided-short-edge");
        h.widthInches = c.w;
        h.heightInches = c.h;
        h.widthPixels = c.pixelsW;
        h.heightPixels = c.pixelsH;
        h.colour = c.colour;
        h.totalPages = 5;
        h.feedTransform = -1;
        const QByteArray header = pwg::headerBytes(h);
        ASSERT_EQ(header.size(), 1796) << c.what;
        // The explicit length of 10 takes in the zero byte after the nine letters, so the check
        // covers the terminator as well.
        EXPECT_EQ(header.left(10), QByteArray("PwgRaster\0", 10)) << c.what;
        const std::pair<int, qint32> expected[] = {
            {272, 1}, {276, c.resolution}, {280, c.resolution}, {352, c.pointsW}, {356, c.pointsH}, {368, 1},
            {372, c.pixelsW}, {376, c.pixelsH}, {384, 8}, {388, c.colour ? 24 : 8},
            {392, c.pixelsW * (c.colour ? 3 : 1)}, {400, c.colour ? 19 : 18}, {420, c.colour ? 3 : 1}, {452, 5},
            {456, 1}, {460, -1}, {480, 0x00FFFFFF},
        };
        for (const auto &[offset, value] : expected)
            EXPECT_EQ(field(header, offset), value) << c.what << " at " << offset;
        EXPECT_EQ(header.mid(1732, 17), QByteArray("iso_a4_210x297mm\0", 17)) << c.what;
    }
}

// Seventy letters go in, and the 64 bytes read back must be 63 of them and a zero, which is also
// the header's final byte.
TEST(PwgHeader, LongMediaNameIsCutTo63Bytes)
{
    pwg::PageHeader h;
    h.media = QString(70, QLatin1Char('m'));
    const QByteArray header = pwg::headerBytes(h);
    EXPECT_EQ(header.mid(1732, 64), QByteArray(63, 'm') + QByteArray(1, '\0'));
}

TEST(PwgHeader, OneSidedJobsHaveNoDuplexOrTumble)
{
    // The capital T in the last value shows that the prefix match is case-sensitive: such a job
    // counts as one-sided.
    for (const char *sides : {"", "one-sided", "Two-sided-long-edge"}) {
        pwg::PageHeader h;
        h.sides = QString::fromLatin1(sides);
        const QByteArray header = pwg::headerBytes(h);
        EXPECT_EQ(field(header, 272), 0) << sides;
        EXPECT_EQ(field(header, 368), 0) << sides;
    }
}

// A page whose every pixel differs, so any turn or mirror shows.
QImage markedPage(int seed)
{
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(seed * 40, x * 40, y * 60));
    return image;
}

// The mirror flags and the two transforms apply to page 2 alone, whereas duplex and tumble are
// expected on all three pages.
struct DuplexCase {
    const char *what;
    const char *sides;
    const char *sheetBack;
    // What page 2 becomes.
    bool mirrorX, mirrorY;
    int crossFeed, feed;
    int duplex, tumble;
};

// Three pages are written so that page 3 proves a front side goes back to no mirroring and
// transforms of 1 after a back side. In the first case page 2 must come out mirrored top to bottom
// with a feed transform of -1. Both one-sided cases must leave page 2 alone whatever the sheet
// back says.
TEST(PwgDuplex, BackSidesTurnAsTheSheetBackSays)
{
    const DuplexCase cases[] = {
        {"long edge, flipped", "two-sided-long-edge", "flipped", false, true, 1, -1, 1, 0},
        {"short edge, flipped", "two-sided-short-edge", "flipped", true, false, -1, 1, 1, 1},
        {"short edge, rotated", "two-sided-short-edge", "rotated", true, true, 1, 1, 1, 1},
        {"long edge, rotated", "two-sided-long-edge", "rotated", true, true, 1, 1, 1, 0},
        {"long edge, manual tumble", "two-sided-long-edge", "manual-tumble", false, false, 1, 1, 1, 0},
        {"short edge, manual tumble", "two-sided-short-edge", "manual-tumble", true, true, 1, 1, 1, 1},
        {"long edge, normal", "two-sided-long-edge", "normal", false, false, 1, 1, 1, 0},
        {"one-sided, flipped", "one-sided", "flipped", false, false, 1, 1, 0, 0},
        {"one-sided, rotated", "", "rotated", false, false, 1, 1, 0, 0},
    };
    for (const DuplexCase &c : cases) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        buffer.write(pwg::syncWord, 4);
        // At 72 dpi the 6 by 4 pixel page measures 6/72 by 4/72 inch. Its colour rows hold 18
        // bytes of pixels but are padded to 20 in the image, so the test also covers a stride
        // wider than the row.
        pwg::PwgPageWriter writer(buffer, 72, 3, true, QStringLiteral("custom_6x4in"), QString::fromLatin1(c.sheetBack),
                                  QString::fromLatin1(c.sides), 6.0 / 72, 4.0 / 72);
        for (int page = 1; page <= 3; ++page)
            ASSERT_TRUE(writer.writePwgRaster(markedPage(page)));
        const pwgreader::Document document = pwgreader::read(buffer.data());
        ASSERT_TRUE(document.fault.isEmpty()) << c.what << ": " << document.fault.toStdString();
        ASSERT_EQ(document.pages.size(), 3u) << c.what;
        for (int page = 1; page <= 3; ++page) {
            const pwgreader::Page &got = document.pages[page - 1];
            const bool back = page == 2;
            QImage expected = markedPage(page);
            if (back)
                expected = expected.mirrored(c.mirrorX, c.mirrorY);
            // Images are compared after the writer's own colour conversion, since the marked page
            // starts out as 32-bit RGB.
            EXPECT_EQ(got.image, expected.convertToFormat(QImage::Format_RGB888)) << c.what << " page " << page;
            EXPECT_EQ(got.crossFeedTransform, back ? c.crossFeed : 1) << c.what << " page " << page;
            EXPECT_EQ(got.feedTransform, back ? c.feed : 1) << c.what << " page " << page;
            EXPECT_EQ(got.duplex, bool(c.duplex)) << c.what;
            EXPECT_EQ(got.tumble, bool(c.tumble)) << c.what;
        }
    }
}

// A device that takes a set number of bytes, then refuses.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // A write that doesn't fit is refused whole and leaves the room unchanged, so the device never
    // stores part of a block.
    qint64 writeData(const char *, qint64 length) override
    {
        if (length > room_)
            return -1;
        room_ -= length;
        return length;
    }

private:
    qint64 room_;
};

TEST(PwgWriter, ReportsAFileThatStopsTakingBytes)
{
    // Room for 0 or 100 bytes refuses the 1796-byte header. With 1796 the header fits and the
    // first row fails. With 1800 four bytes are left, but the first row needs five: the repeat
    // byte, two for the black pixel and two for the 71 white ones.
    for (qint64 room : {0, 100, 1796, 1800}) {
        FullDevice device(room);
        pwg::PwgPageWriter writer(device, 72, 1, false, QStringLiteral("x"), {}, {}, 1, 1);
        QImage page(72, 72, QImage::Format_RGB32);
        page.fill(Qt::white);
        // Noise so the rows do not fit in the few bytes that are left.
        for (int i = 0; i < 72; ++i)
            page.setPixel(i, i % 72, qRgb(i, i, i));
        EXPECT_FALSE(writer.writePwgRaster(page)) << "room " << room;
    }
}

}  // namespace
