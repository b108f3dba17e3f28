// The app-screen wire, byte for byte in both directions, the screen formats,
// and the scaling of input positions. newsleaf's client is held to the same
// vectors.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "appscreen/qtfb_protocol.h"
#include "testing/test_support.h"

namespace {

using namespace qtfb;
using Bytes = std::vector<unsigned char>;

// Makes 24-byte and 32-byte arrays comparable with the same expected type.
template <std::size_t N>
Bytes bytesOf(const std::array<unsigned char, N> &array)
{
    return Bytes(array.begin(), array.end());
}

// size zero bytes with the given ones set.
Bytes image(std::size_t size, std::initializer_list<std::pair<std::size_t, unsigned char>> set)
{
    // Starting from zeros makes a comparison also prove that the bytes not listed are 0. Positions
    // must lie below size, as the indexing is unchecked.
    Bytes bytes(size, 0);
    for (const auto &[at, value] : set)
        bytes[at] = value;
    return bytes;
}

// Compares whole messages, so a field at the wrong offset or a stray byte fails. The key 245209899
// is 0x0E9D9B2B, hence 2B 9B 9D 0E from byte 4 on, and the -2 shows that negatives travel as two's
// complement.
TEST(QtfbProtocol, ClientMessagesHaveTheirByteImage)
{
    const struct {
        const char *what;
        ClientBytes bytes;
        Bytes expected;
    } cases[] = {
        {"init", encodeInit(245209899, 6),
         image(24, {{0, 0}, {4, 0x2B}, {5, 0x9B}, {6, 0x9D}, {7, 0x0E}, {8, 6}})},
        {"partial update", encodeScreenUpdate(1, -2, 0x01020304, 7),
         image(24, {{0, 1}, {4, 1}, {8, 1}, {12, 0xFE}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}, {16, 4}, {17, 3}, {18, 2},
                    {19, 1}, {20, 7}})},
        {"full update", encodeFullScreenUpdate(), image(24, {{0, 1}})},
        {"terminate", encodeClientTerminate(), image(24, {{0, 3}})},
        {"refresh mode", encodeSetRefreshMode(0x0A0B0C0D), image(24, {{0, 5}, {4, 0x0D}, {5, 0x0C}, {6, 0x0B}, {7, 0x0A}})},
        {"full refresh", encodeRequestFullRefresh(), image(24, {{0, 6}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bytesOf(c.bytes), c.expected) << c.what;
}

// The second reply needs all eight size bytes, each different, so a size cut to 32 bits or a
// swapped byte would show. In the input event 810 is 0x032A and 4095 is 0x0FFF, while the device
// bytes 12 to 15 are expected to be 0.
TEST(QtfbProtocol, ServerMessagesHaveTheirByteImage)
{
    const struct {
        const char *what;
        ServerBytes bytes;
        Bytes expected;
    } cases[] = {
        // 954 x 1696 x 2 = 3235968 = 0x316080
        {"init reply", encodeInitReply(245209899, 3235968),
         image(32, {{8, 0x2B}, {9, 0x9B}, {10, 0x9D}, {11, 0x0E}, {16, 0x80}, {17, 0x60}, {18, 0x31}})},
        {"init reply, size above 32 bits", encodeInitReply(1, 0x0102030405060708),
         image(32, {{8, 1}, {16, 8}, {17, 7}, {18, 6}, {19, 5}, {20, 4}, {21, 3}, {22, 2}, {23, 1}})},
        {"terminate", encodeServerTerminate(), image(32, {{0, 3}})},
        {"input", encodeInputEvent(PenUpdate, 810, -1, 4095),
         image(32, {{0, 4}, {8, 34}, {16, 0x2A}, {17, 0x03}, {20, 0xFF}, {21, 0xFF}, {22, 0xFF}, {23, 0xFF}, {24, 0xFF},
                    {25, 0x0F}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bytesOf(c.bytes), c.expected) << c.what;
}

// Round trips through encoder and decoder. std::get throws when the variant holds another type, so
// a wrong decision fails the test before any field is compared.
TEST(QtfbProtocol, ServerMessagesDecodeAsTheyWereEncoded)
{
    const ServerBytes reply = encodeInitReply(245209999, 0x0102030405060708);
    const auto decodedReply = std::get<InitReply>(decodeServerMessage(reply.data(), reply.size()));
    EXPECT_EQ(decodedReply.key, 245209999);
    EXPECT_EQ(decodedReply.screenBytes, 0x0102030405060708);

    const ServerBytes input = encodeInputEvent(TouchRelease, -5, INT_MAX, 0);
    const auto event = std::get<InputEvent>(decodeServerMessage(input.data(), input.size()));
    EXPECT_EQ(event.inputType, TouchRelease);
    // The encoder takes no device, so the decoder finds the zero bytes it left.
    EXPECT_EQ(event.deviceId, 0);
    EXPECT_EQ(event.x, -5);
    EXPECT_EQ(event.y, INT_MAX);

    const ServerBytes terminate = encodeServerTerminate();
    EXPECT_TRUE(std::holds_alternative<Terminate>(decodeServerMessage(terminate.data(), terminate.size())));

    // No encoder exists for orientation reports, so they are built by hand with the rotation at
    // byte 12; both type numbers must decode alike.
    for (unsigned char type : {7, 8}) {
        const Bytes orientation = image(32, {{0, type}, {12, 2}});
        EXPECT_EQ(std::get<OrientationReport>(decodeServerMessage(orientation.data(), 32)).rotation, 2);
    }
    // Short or unknown: nothing to act on.
    EXPECT_TRUE(std::holds_alternative<Ignored>(decodeServerMessage(reply.data(), 31)));
    // 2 is a gap in MessageType, between ScreenUpdate and Terminate.
    const Bytes unknown = image(32, {{0, 2}});
    EXPECT_TRUE(std::holds_alternative<Ignored>(decodeServerMessage(unknown.data(), 32)));
}

TEST(QtfbProtocol, InitsAreReadOnlyAsFarAsTheyArrived)
{
    // The sizes sit around the limits: 9 is the least that holds key and format, 8 ends right
    // after the key, and 7 cuts the key's last byte. 64 shows that bytes beyond the message do no
    // harm.
    const ClientBytes init = encodeInit(245209900, 3);
    const struct {
        std::size_t size;
        std::optional<std::int32_t> key;
        std::optional<std::uint8_t> format;
    } cases[] = {{24, 245209900, 3}, {64, 245209900, 3}, {9, 245209900, 3}, {8, 245209900, {}}, {7, {}, {}}, {4, {}, {}}};
    // The complete Init stays in the buffer whatever size is passed, so a decoder that read past
    // the size would find a real key or format and fail the short cases.
    Bytes buffer(64, 0xAA);
    std::copy(init.begin(), init.end(), buffer.begin());
    for (const auto &c : cases) {
        const auto decoded = std::get<Init>(decodeClientMessage(buffer.data(), c.size));
        EXPECT_EQ(decoded.key, c.key) << c.size;
        EXPECT_EQ(decoded.format, c.format) << c.size;
    }
}

// Covers each client message type and the sizes at which it stops being usable. In the case past
// the 32-bit range, the right edge is clamped to INT_MAX, while the bottom edge needs no clamping:
// -10 + INT_MAX - 1 is INT_MAX - 11.
TEST(QtfbProtocol, ClientMessagesDecodeToWhatTheShellActsOn)
{
    const auto updateEdges = [](const Bytes &bytes, std::size_t size) {
        return std::get<ScreenUpdate>(decodeClientMessage(bytes.data(), size)).edges;
    };
    // Edges are inclusive, so the right one is 10 + 30 - 1 = 39 and the bottom one 20 + 40 - 1 =
    // 59.
    const Bytes partial = bytesOf(encodeScreenUpdate(10, 20, 30, 40));
    EXPECT_EQ(updateEdges(partial, 24), (Edges{10, 20, 39, 59}));
    // Short, not partial, or without width or height: the whole screen.
    EXPECT_EQ(updateEdges(partial, 23), std::nullopt);
    // Still a valid rectangle, but with 2 in the field where only 1 means partial.
    Bytes mode2 = partial;
    mode2[4] = 2;
    EXPECT_EQ(updateEdges(mode2, 24), std::nullopt);
    EXPECT_EQ(updateEdges(bytesOf(encodeFullScreenUpdate()), 24), std::nullopt);
    EXPECT_EQ(updateEdges(bytesOf(encodeScreenUpdate(5, 5, 0, 10)), 24), std::nullopt);
    EXPECT_EQ(updateEdges(bytesOf(encodeScreenUpdate(INT_MIN, 5, 10, -1)), 24), std::nullopt);
    // Edges past the 32-bit range are held at its end.
    EXPECT_EQ(updateEdges(bytesOf(encodeScreenUpdate(2147483000, -10, 100000, INT_MAX)), 24),
              (Edges{2147483000, -10, INT_MAX, INT_MAX - 11}));

    // Eight bytes reach just past the mode; with seven it is incomplete, and the message is
    // dropped rather than given a default mode.
    const Bytes mode = bytesOf(encodeSetRefreshMode(-3));
    EXPECT_EQ(std::get<SetRefreshMode>(decodeClientMessage(mode.data(), 8)).mode, -3);
    EXPECT_TRUE(std::holds_alternative<Ignored>(decodeClientMessage(mode.data(), 7)));
    // A message without fields still needs 4 bytes, although only the first is looked at.
    const Bytes terminate = bytesOf(encodeClientTerminate());
    EXPECT_TRUE(std::holds_alternative<Terminate>(decodeClientMessage(terminate.data(), 4)));
    EXPECT_TRUE(std::holds_alternative<Ignored>(decodeClientMessage(terminate.data(), 3)));
    const Bytes refresh = bytesOf(encodeRequestFullRefresh());
    EXPECT_TRUE(std::holds_alternative<RequestFullRefresh>(decodeClientMessage(refresh.data(), 24)));
    // 4, 7 and 8 are known types, but ones the client decoder does not accept; the others have no
    // enumerator.
    for (unsigned type : {2u, 4u, 7u, 8u, 200u, 255u}) {
        const Bytes other = image(24, {{0, static_cast<unsigned char>(type)}, {4, 1}});
        EXPECT_TRUE(std::holds_alternative<Ignored>(decodeClientMessage(other.data(), 24))) << type;
    }
}

// Ordinary edges pass unchanged. Edges 10 beyond both ends are first clamped to the 32-bit range,
// and then the right one is pulled back to INT_MIN + INT_MAX - 1 = -2.
TEST(QtfbProtocol, EdgesNeverSpanMoreThanAnIntCounts)
{
    EXPECT_EQ(clampEdges(-5, 1, 5, 2), (Edges{-5, 1, 5, 2}));
    EXPECT_EQ(clampEdges(std::int64_t(INT_MIN) - 10, 0, std::int64_t(INT_MAX) + 10, 0),
              (Edges{INT_MIN, 0, -2, 0}));
    // The same limit on the vertical pair; the count is taken in 64 bits so that it could not
    // overflow even if the edges were too far apart.
    const Edges edges = clampEdges(0, std::int64_t(INT_MIN) * 4, 1, std::int64_t(INT_MAX) * 4);
    EXPECT_EQ(std::int64_t(edges.bottom) - edges.top + 1, INT_MAX);
}

TEST(QtfbProtocol, FormatsOneToSixNameTheScreensAndOthersAreRefused)
{
    const struct {
        unsigned format;
        int width, height;
        PixelLayout layout;
        int bytesPerPixel;
    } cases[] = {{1, 1620, 2160, PixelLayout::RGB888, 3}, {2, 1620, 2160, PixelLayout::RGBA8888, 4},
                 {3, 1620, 2160, PixelLayout::RGB565, 2}, {4, 954, 1696, PixelLayout::RGB888, 3},
                 {5, 954, 1696, PixelLayout::RGBA8888, 4}, {6, 954, 1696, PixelLayout::RGB565, 2}};
    for (const auto &c : cases) {
        const auto format = screenFormat(c.format);
        // ASSERT rather than EXPECT, since the lines below dereference the optional.
        ASSERT_TRUE(format) << c.format;
        EXPECT_EQ(format->width, c.width);
        EXPECT_EQ(format->height, c.height);
        EXPECT_EQ(format->layout, c.layout);
        EXPECT_EQ(format->bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(format->bytes(), std::int64_t(c.width) * c.height * c.bytesPerPixel);
    }
    EXPECT_EQ(screenFormat(6)->bytes(), 954 * 1696 * 2);
    // 256 would turn into 0 if it were narrowed to a byte, and 0 would wrap in the subtraction;
    // both have to be refused as they are.
    for (unsigned refused : {0u, 7u, 8u, 255u, 256u})
        EXPECT_FALSE(screenFormat(refused)) << refused;
}

TEST(QtfbProtocol, ScreenPathsEndInTheKeysDigits)
{
    EXPECT_EQ(screenPath(245209899), "/dev/shm/qtfb_245209899");
    // The largest key would read as -1 if it were formatted as a signed number.
    EXPECT_EQ(screenPath(4294967295u), "/dev/shm/qtfb_4294967295");
    EXPECT_EQ(screenPath(7, "/tmp/x/qtfb_"), "/tmp/x/qtfb_7");
}

// Width and height scale separately, which the mixed panels show. For the last pixel of the 954 x
// 1696 panel on format 2, 953 * 1620 / 954 is about 1618.3 and 1695 * 2160 / 1696 about 2158.7,
// giving 1618 and 2159.
TEST(QtfbProtocol, InputIsScaledToTheAppsScreen)
{
    const PanelSize move{954, 1696};
    const struct {
        int x, y;
        PanelSize panel;
        unsigned format;
        Point expected;
    } cases[] = {
        {477, 848, move, 3, {810, 1080}},
        {477, 848, move, 6, {477, 848}},
        {0, 0, move, 1, {0, 0}},
        {953, 1695, move, 2, {1618, 2159}},
        {477, 848, {1620, 2160}, 6, {281, 666}},
        // Halves round away from zero: 954 / 636 and 2160 / 1440 are 1.5.
        {1, 3, {636, 1696}, 6, {2, 3}},
        {-1, -3, {636, 1696}, 6, {-2, -3}},
        {3, 1, {636, 1440}, 3, {8, 2}},
        {0, -1, {954, 1440}, 3, {0, -2}},
        // Far outside the panel, held at the ends of the 32-bit range.
        {INT_MAX, INT_MIN, move, 3, {INT_MAX, INT_MIN}},
    };
    for (const auto &c : cases) {
        // The format is dereferenced unchecked, so a new case must use a number from 1 to 6.
        const Point scaled = scaleInput(c.x, c.y, c.panel, *screenFormat(c.format));
        EXPECT_EQ(scaled, c.expected) << c.x << "," << c.y << " format " << c.format;
    }
}

// A bad value in one dimension must leave the other alone: "abc" with "2160" gives 954 x 2160.
// Trailing letters, a leading space, an empty string, zero and negatives all count as bad.
TEST(QtfbProtocol, PanelSizeFallsBackPerDimension)
{
    const struct {
        const char *width, *height;
        int expectedWidth, expectedHeight;
    } cases[] = {{nullptr, nullptr, 954, 1696}, {"1620", "2160", 1620, 2160}, {"abc", "2160", 954, 2160},
                 {"1620", "0", 1620, 1696},     {"-4", "12x", 954, 1696},     {"", " 5", 954, 1696}};
    for (const auto &c : cases) {
        const PanelSize direct = panelSize(c.width, c.height);
        EXPECT_EQ(direct.width, c.expectedWidth);
        EXPECT_EQ(direct.height, c.expectedHeight);
        // Runs the same pair through the environment and expects the same size. Both objects live
        // until the end of the loop body, so they are still in place when the size is read.
        vesk::testing::ScopedEnv width("SWTFB_WIDTH", c.width);
        vesk::testing::ScopedEnv height("SWTFB_HEIGHT", c.height);
        const PanelSize fromEnvironment = panelSizeFromEnvironment();
        EXPECT_EQ(fromEnvironment.width, c.expectedWidth);
        EXPECT_EQ(fromEnvironment.height, c.expectedHeight);
    }
}

}  // namespace
