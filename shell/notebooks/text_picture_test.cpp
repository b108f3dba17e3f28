// Text pictures and pictures read from files, including the inputs that must
// fail rather than ask for more memory than a tablet has.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QtEndian>

#include "shell/notebooks/testing/page_builders.h"
#include "shell/notebooks/text_picture.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using vesk::testing::TempDir;

TEST(TextPicture, PenColourKeepsToWhatThePanelShows)
{
    // Inputs near the limits are built in HSV, so the function's toHsv() hands back exactly these
    // numbers; a detour through RGB could round hue 299 or 70 across a boundary. Saturation 45 at
    // value 200 sits between the two saturation limits, 40 for staying as given and 50 for
    // becoming black.
    struct Case {
        const char *what;
        QColor in;
        QColor out;
    } cases[] = {
        {"pale yellow stays", QColor::fromHsv(60, 30, 250), QColor::fromHsv(60, 30, 250)},
        {"white stays", QColor(255, 255, 255), QColor(255, 255, 255)},
        {"grey becomes black", QColor::fromHsv(0, 0, 150), QColor(0, 0, 0)},
        {"dark blue becomes black", QColor::fromHsv(240, 255, 60), QColor(0, 0, 0)},
        {"weak saturation becomes black", QColor::fromHsv(120, 45, 200), QColor(0, 0, 0)},
        {"red", QColor::fromHsv(5, 255, 255), QColor(224, 0, 0)},
        {"magenta is red", QColor::fromHsv(300, 255, 255), QColor(224, 0, 0)},
        {"just below magenta is blue", QColor::fromHsv(299, 255, 255), QColor(0, 0, 255)},
        {"hue 15 is orange", QColor::fromHsv(15, 255, 255), QColor(224, 108, 0)},
        {"yellow is orange", QColor::fromHsv(60, 255, 255), QColor(224, 108, 0)},
        {"hue 70 is green", QColor::fromHsv(70, 255, 255), QColor(0, 255, 0)},
        {"hue 165 is blue", QColor::fromHsv(165, 255, 255), QColor(0, 0, 255)},
    };
    // Compared through rgb(), because QColor's own equality also tells an HSV colour from an RGB
    // one.
    for (const Case &c : cases)
        EXPECT_EQ(textPenColour(c.in).rgb(), c.out.rgb()) << c.what;
}

TEST(TextPicture, IsTheWrappedTextWithAMargin)
{
    // Three rules meet in this call: the blanks are trimmed, 5 pixels is raised to 8, and the
    // empty family falls back to the one named in the next call. Equal sizes then show that all
    // three held.
    const QImage small = renderTextPicture("  Hello  ", Qt::black, 5, "", 1000);
    const QImage eight = renderTextPicture("Hello", Qt::black, 8, "DejaVu Sans", 1000);
    ASSERT_FALSE(small.isNull());
    // Below 8 pixels the text is drawn at 8, and trimming leaves "Hello".
    EXPECT_EQ(small.size(), eight.size());
    EXPECT_EQ(small.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(fixtures::hasInk(small));
    // The margin stays clear.
    for (int x = 0; x < small.width(); ++x)
        EXPECT_EQ(qAlpha(small.pixel(x, 0)), 0);

    const QImage large = renderTextPicture("Hello", QColor::fromHsv(60, 255, 255), 40, "", 1000);
    // The text is five times as large, but both pictures carry the same 8 pixels of margin, so the
    // heights differ by a smaller factor; twice is a bound that does not depend on exact font
    // metrics.
    EXPECT_GT(large.height(), 2 * eight.height());
    // Antialiasing blends the edges of the glyphs, so the search asks for just one fully covered
    // pixel in the exact ink. Hue 60 falls in the orange range.
    bool orange = false;
    for (int y = 0; y < large.height() && !orange; ++y)
        for (int x = 0; x < large.width() && !orange; ++x)
            orange = large.pixel(x, y) == qRgb(224, 108, 0);
    EXPECT_TRUE(orange);

    const QString words = QString("word ").repeated(40);
    const QImage wrapped = renderTextPicture(words, Qt::black, 20, "", 300);
    // The measured width may reach 300, to which the margins add 8; the ninth pixel is slack for
    // rounding up.
    EXPECT_LE(wrapped.width(), 300 + 9);
    // This works out as twice the height of the one-line picture at 40 pixels, which text at half
    // that size can pass only by wrapping onto several lines.
    EXPECT_GT(wrapped.height(), 4 * large.height() / 2);
}

TEST(TextPicture, FailsForNothingAndForSizesBeyondTheLimits)
{
    // The last row passes the pixel size check and fails on its measured height: even at 3 pixels
    // a line, 3000 lines would make 9000, above the limit of 8192. The rows before it return
    // before a font is made.
    struct Case {
        const char *what;
        QString text;
        double px;
    } cases[] = {
        {"empty", "", 20},
        {"spaces", "   \n\t ", 20},
        {"huge pixel size", "Hi", 1e6},
        {"not a number", "Hi", std::nan("")},
        {"taller than the limit", QString("line\n").repeated(3000), 40},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(renderTextPicture(c.text, Qt::black, c.px, "", 1000).isNull()) << c.what;
    // The limit itself is still allowed, and the very wide wrap width leaves the short text on one
    // line.
    EXPECT_FALSE(renderTextPicture("Hi", Qt::black, kMostTextPixelSize, "", 100000).isNull());
}

void writePicture(const QString &path, QSize size, const char *format)
{
    // A fatal assertion leaves only this helper, not the test that called it, and needs a function
    // returning void.
    ASSERT_TRUE(fixtures::solidImage(size, QColor(10, 120, 200)).save(path, format));
}

// The CRC-32 that PNG chunks carry, computed bit by bit: the register starts as all ones, takes in
// the low bit first, and is inverted at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char ch : bytes) {
        // The cast keeps a negative char from being sign-extended into the upper 24 bits of the
        // register.
        crc ^= quint8(ch);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied just when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real small PNG whose header claims the given size: a decompression
// bomb's first bytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    fixtures::solidImage({4, 4}, Qt::red).save(&buffer, "PNG");
    // Signature (8), length (4), "IHDR" at 12, width at 16, height at 20, CRC at 29.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12, so it
    // has to be computed after both sizes are written. With a stale one, a reader could reject the
    // header as corrupt and the size limit would go untested.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

TEST(PictureFile, IsFittedIntoTheLargestSide)
{
    TempDir dir;
    // The longer side sets the scale: 5000 to 2400 is a factor of 0.48, which takes 1000 to 480. A
    // side of exactly 2400 is not scaled, and a small picture is not enlarged.
    struct Case {
        QSize size;
        const char *format;
        QSize read;
    } cases[] = {
        {{4000, 3000}, "PNG", {2400, 1800}},
        {{1000, 5000}, "JPG", {480, 2400}},
        {{2400, 2400}, "PNG", {2400, 2400}},
        {{30, 20}, "BMP", {30, 20}},
    };
    for (const Case &c : cases) {
        // The suffix says nothing: the contents tell the format.
        const QString path = QString::fromStdString(dir.file("picture.bin"));
        // Each round overwrites the same file, so it must be read back before the next one.
        writePicture(path, c.size, c.format);
        const QImage image = readPicture(path);
        EXPECT_EQ(image.size(), c.read) << c.format;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST(PictureFile, UnreadableAndOversizedFilesGiveNothing)
{
    TempDir dir;
    const QString bomb = QString::fromStdString(dir.file("bomb.png"));
    const QString text = QString::fromStdString(dir.file("notes.png"));
    const QString fine = QString::fromStdString(dir.file("fine.png"));
    vesk::testing::writeFile(text.toStdString(), "not a picture");
    // The file closes when the lambda returns, so the bytes are on disk before readPicture opens
    // them.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The claimed 10^10 pixels exceed the limit of 5 * 10^7, and their count does not fit in 32
    // bits either.
    write(bomb, pngClaiming(100000, 100000));
    write(fine, pngClaiming(4, 4));
    EXPECT_TRUE(readPicture(QString::fromStdString(dir.file("missing.png"))).isNull());
    EXPECT_TRUE(readPicture(text).isNull());
    EXPECT_TRUE(readPicture(bomb).isNull());
    // The patched header itself is sound: the same bytes at the true size read.
    EXPECT_EQ(readPicture(fine).size(), QSize(4, 4));
}

}  // namespace
