/*
 * Draws QR pictures through QrProvider and checks them in two ways. Pixel tests compare a picture
 * with a code that qrcodegen makes from the same text, which pins down cell size, offset, white
 * margin and cropping. Reading tests save the picture as a PNG and let zbarimg decode it, which
 * covers the whole path from an escaped id to the text a scanner gets. They need zbarimg to be
 * installed.
 */
#include "shell/tools/qr_provider.h"

#include <string>

#include <QQmlEngine>

#include <gtest/gtest.h>
#include <qrcodegen/qrcodegen.hpp>

#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

bool isPureBlackOrWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops the alpha byte, which is 0xFF in an RGB32 image, so black compares as
            // 0 and white as 0xFFFFFF.
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            if (pixel != 0 && pixel != 0xFFFFFF)
                return false;
        }
    return true;
}

bool isAllWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return false;
    return true;
}

bool dark(const QImage &image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0; }

// What zbarimg reads from the picture, as bytes.
std::string readBack(const QImage &image)
{
    TempDir dir;
    const std::string path = dir.file("code.png");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a string.
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    // --raw leaves out the symbology prefix and -Sbinary keeps zbarimg from converting the bytes,
    // so UTF-8 texts can be compared byte for byte.
    const ProcessResult result = runProcess({"zbarimg", "--raw", "-q", "-Sbinary", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string text = result.out;
    // At most one newline is dropped, so a second one at the end would still show up as a
    // difference.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The numbers follow from 21 modules plus 8 quiet ones: 600 / 29 gives 20 pixels a cell, and (600
// - 21 * 20) / 2 leaves 90 on each side.
TEST(QrProvider, AVersionOneCodeAtWidth600HasCell20AndOffset90)
{
    QrProvider provider;
    QSize size;
    const QImage image = provider.requestImage("HELLO", &size, QSize(600, 0));
    // The error correction level must be the provider's own, since another level gives a different
    // module pattern.
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("HELLO", qrcodegen::QrCode::Ecc::LOW);
    // An ASSERT, as the loops below count on 21 modules and cells of 20 pixels.
    ASSERT_EQ(code.getSize(), 21);
    EXPECT_EQ(size, QSize(600, 600));
    EXPECT_EQ(image.size(), QSize(600, 600));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_TRUE(isPureBlackOrWhite(image));
    // Every cell is a solid 20 x 20 square at 90 + 20 * module.
    for (int my = 0; my < 21; ++my)
        for (int mx = 0; mx < 21; ++mx) {
            const bool expected = code.getModule(mx, my);
            // Pixels 0 and 19 are the first and last of a cell, so a cell one pixel too small or
            // shifted by one fails here.
            for (int py : {0, 19})
                for (int px : {0, 10, 19})
                    ASSERT_EQ(dark(image, 90 + mx * 20 + px, 90 + my * 20 + py), expected) << mx << "," << my;
        }
    // The quiet zone is white.
    for (int i = 0; i < 600; ++i) {
        // The code covers pixels 90 to 509, so 89 and 510 are the nearest white lines on either
        // side.
        EXPECT_FALSE(dark(image, 89, i) || dark(image, 510, i) || dark(image, i, 89) || dark(image, i, 510)) << i;
    }
    EXPECT_EQ(readBack(image), "HELLO");
}

struct SideCase {
    const char *name;
    QSize requested;
    int side;
};

class QrSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(QrSide, TheImageIsSquareOfTheRequestedWidth)
{
    QrProvider provider;
    // The empty id takes the path that draws nothing, the address the one that draws. Both must
    // give the same size.
    for (const QString &id : {QString(), QStringLiteral("https://192.168.1.2:8090/")}) {
        QSize size;
        const QImage image = provider.requestImage(id, &size, GetParam().requested);
        EXPECT_EQ(image.size(), QSize(GetParam().side, GetParam().side)) << id.toStdString();
        EXPECT_EQ(size, image.size());
        EXPECT_EQ(isAllWhite(image), id.isEmpty());
    }
    // The size pointer may be null.
    EXPECT_EQ(provider.requestImage("x", nullptr, GetParam().requested).width(), GetParam().side);
}

// A width of zero or less means 600, and QSize() counts as such because its width is -1. The
// height never matters: 300 x 50 gives a 300 pixel square.
INSTANTIATE_TEST_SUITE_P(Widths, QrSide,
                         ::testing::Values(SideCase{"NoneRequested", QSize(), 600}, SideCase{"Zero", QSize(0, 0), 600},
                                           SideCase{"Negative", QSize(-5, 300), 600},
                                           SideCase{"HeightIgnored", QSize(300, 50), 300},
                                           SideCase{"Tall", QSize(123, 900), 123}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SmallCase {
    int side;
    int offset;  // where module 0 lands
};

// With fewer than 29 pixels for 21 modules the division gives 0 and the cell is held at 1. The
// offset then centres the code and turns negative once the side is clearly smaller: (15 - 21) / 2
// is -3. For 20 it is -1 / 2, which C++ rounds towards zero.
TEST(QrProvider, AWidthBelowTheCodesSizeGivesOnePixelCellsAndCutsTheCodeOff)
{
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText("HELLO", qrcodegen::QrCode::Ecc::LOW);
    QrProvider provider;
    for (const SmallCase c : {SmallCase{28, 3}, SmallCase{21, 0}, SmallCase{20, 0}, SmallCase{15, -3}}) {
        const QImage image = provider.requestImage("HELLO", nullptr, QSize(c.side, c.side));
        ASSERT_EQ(image.width(), c.side);
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x) {
                // The way back from pixel to module, with one pixel a cell. At side 15 pixel 0
                // shows module 3 and pixel 14 module 17; at side 28 pixels 0 to 2 and 24 to 27 lie
                // outside the code.
                const int mx = x - c.offset, my = y - c.offset;
                const bool inside = mx >= 0 && my >= 0 && mx < 21 && my < 21;
                ASSERT_EQ(dark(image, x, y), inside && code.getModule(mx, my)) << c.side << ": " << x << "," << y;
            }
    }
}

TEST(QrProvider, ATextTooLongForAnyVersionGivesAWhiteImage)
{
    QrProvider provider;
    QSize size;
    // Lower-case letters take a byte each, and the largest version holds 2953 bytes at level LOW,
    // so 3000 makes the encoder throw while 2900 fits.
    const QImage image = provider.requestImage(QString(3000, QLatin1Char('x')), &size, QSize(200, 200));
    EXPECT_EQ(size, QSize(200, 200));
    EXPECT_TRUE(isAllWhite(image));
    // Just below the limit still draws.
    EXPECT_FALSE(isAllWhite(provider.requestImage(QString(2900, QLatin1Char('x')), nullptr, QSize(200, 200))));
}

struct TextCase {
    const char *name;
    QString id;
    std::string text;  // the bytes a reader gets back
};

class QrText : public ::testing::TestWithParam<TextCase> {};

TEST_P(QrText, ReadsBackAsTheDecodedText)
{
    QrProvider provider;
    EXPECT_EQ(readBack(provider.requestImage(GetParam().id, nullptr, QSize(400, 400))), GetParam().text);
}

// "%zz" has no hex digits and "%4" ends too early, so both stay as typed. In "x%FF%C3y" neither
// byte is valid UTF-8 where it stands, so each becomes its own U+FFFD, three bytes long.
INSTANTIATE_TEST_SUITE_P(
    Escapes, QrText,
    ::testing::Values(TextCase{"Ascii", "http://10.11.99.1:8090/", "http://10.11.99.1:8090/"},
                      TextCase{"EscapedSpace", "a%20b", "a b"}, TextCase{"PlusKept", "a+b%2Bc", "a+b+c"},
                      TextCase{"LoneAndBadEscapesKept", "100%_%zz%4", "100%_%zz%4"},
                      TextCase{"Utf8", QString::fromUtf8("Grüße π"), "Grüße π"},
                      TextCase{"EscapedUtf8", "caf%C3%A9", "café"},
                      TextCase{"EscapeAtTheEnd", "x%41", "xA"}, TextCase{"ZeroEndsTheText", "ab%00cd", "ab"},
                      TextCase{"InvalidBytesBecomeReplacement", "x%FF%C3y", "x\xEF\xBF\xBD\xEF\xBF\xBDy"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QrProvider, TheEngineHandsImageIdsToTheProvider)
{
    QQmlEngine engine;
    // The engine takes ownership of the provider, so the test doesn't delete it.
    engine.addImageProvider(QStringLiteral("qr"), new QrProvider);
    auto *provider = dynamic_cast<QQuickImageProvider *>(engine.imageProvider(QStringLiteral("qr")));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->imageType(), QQmlImageProviderBase::Image);
    EXPECT_EQ(readBack(provider->requestImage("see%20you", nullptr, QSize())), "see you");
}

}  // namespace
