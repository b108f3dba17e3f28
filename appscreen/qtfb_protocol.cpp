/*
 * Turns the messages of the app-screen socket into fixed-size byte arrays and back, and does the
 * arithmetic around them: screen formats, rectangle edges and input positions. An encoder starts
 * from a zeroed array with the type in byte 0 and puts its fields at fixed offsets, so bytes it
 * does not set go out as 0. The decoders compare the received size with what they need before
 * reading, and return a variant in which Ignored stands for a message nobody can act on. No state
 * is kept between calls, so their order does not matter.
 */
#include "appscreen/qtfb_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "panel/swtfb_wire.h"

namespace qtfb {

namespace {

// Held in 64 bits so that values outside the 32-bit range can be compared with them before
// narrowing.
constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

// Little-endian whatever the host's byte order, by value rather than by
// laying a struct over the bytes.
template <std::size_t N>
void put32(std::array<unsigned char, N> &bytes, std::size_t at, std::int32_t value)
{
    // Shifting the unsigned pattern keeps negatives simple: -2 is 0xFFFFFFFE and goes out as FE FF
    // FF FF.
    const auto word = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(word >> (8 * i));
}

template <std::size_t N>
void put64(std::array<unsigned char, N> &bytes, std::size_t at, std::int64_t value)
{
    const auto word = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<unsigned char>(word >> (8 * i));
}

// Checks no bounds: the caller must already know that at + 4 bytes were received.
std::int32_t get32(const unsigned char *data, std::size_t at)
{
    std::uint32_t word = 0;
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    for (std::size_t i = 0; i < 4; ++i)
        word |= std::uint32_t(data[at + i]) << (8 * i);
    return static_cast<std::int32_t>(word);
}

std::int64_t get64(const unsigned char *data, std::size_t at)
{
    std::uint64_t word = 0;
    // The cast matters even more here, since shifts reach 56 bits, more than an int has.
    for (std::size_t i = 0; i < 8; ++i)
        word |= std::uint64_t(data[at + i]) << (8 * i);
    return static_cast<std::int64_t>(word);
}

ClientBytes clientMessage(MessageType type)
{
    ClientBytes bytes{};
    bytes[0] = static_cast<unsigned char>(type);
    return bytes;
}

ServerBytes serverMessage(MessageType type)
{
    ServerBytes bytes{};
    bytes[0] = static_cast<unsigned char>(type);
    return bytes;
}

std::int32_t clamp32(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, int32Min, int32Max)); }

std::int32_t roundClamped(double value)
{
    // The range is tested before lround, whose result is unspecified when the rounded value does
    // not fit a long.
    if (value >= double(int32Max))
        return std::int32_t(int32Max);
    if (value <= double(int32Min))
        return std::int32_t(int32Min);
    return static_cast<std::int32_t>(std::lround(value));
}

}  // namespace

std::optional<ScreenFormat> screenFormat(unsigned format)
{
    // Must come before the subtraction below, where an unsigned 0 would wrap around.
    if (format < 1 || format > 6)
        return std::nullopt;
    constexpr PixelLayout layouts[] = {PixelLayout::RGB888, PixelLayout::RGBA8888, PixelLayout::RGB565};
    constexpr int bytesPerPixel[] = {3, 4, 2};
    const bool paperPro = format <= 3;
    // Layouts repeat every three formats: 5 gives (5 - 1) % 3 = 1, so RGBA8888 with 4 bytes, and
    // being above 3 it gets 954 x 1696.
    const unsigned kind = (format - 1) % 3;
    return ScreenFormat{paperPro ? 1620 : 954, paperPro ? 2160 : 1696, layouts[kind], bytesPerPixel[kind]};
}

std::string screenPath(std::uint32_t key, const std::string &prefix) { return prefix + std::to_string(key); }

ClientBytes encodeInit(std::int32_t key, std::uint8_t format)
{
    ClientBytes bytes = clientMessage(MessageType::Init);
    put32(bytes, 4, key);
    bytes[8] = format;
    return bytes;
}

ClientBytes encodeScreenUpdate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    ClientBytes bytes = clientMessage(MessageType::ScreenUpdate);
    // The 1 marks a partial update; encodeFullScreenUpdate leaves this field 0, and the decoder
    // takes any value but 1 as the whole screen.
    put32(bytes, 4, 1);
    put32(bytes, 8, x);
    put32(bytes, 12, y);
    put32(bytes, 16, width);
    put32(bytes, 20, height);
    return bytes;
}

ClientBytes encodeFullScreenUpdate() { return clientMessage(MessageType::ScreenUpdate); }

ClientBytes encodeClientTerminate() { return clientMessage(MessageType::Terminate); }

ClientBytes encodeSetRefreshMode(std::int32_t mode)
{
    ClientBytes bytes = clientMessage(MessageType::SetRefreshMode);
    put32(bytes, 4, mode);
    return bytes;
}

ClientBytes encodeRequestFullRefresh() { return clientMessage(MessageType::RequestFullRefresh); }

Edges clampEdges(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    // After clamping each edge, a span of the whole 32-bit range would make
    // width or height one more than an int holds; the far edge gives way.
    const auto span = [](std::int64_t low, std::int64_t high, std::int32_t &from, std::int32_t &to) {
        from = clamp32(low);
        to = clamp32(high);
        // For the full range the count would be 2^32; the far edge then becomes -2147483648 +
        // 2147483647 - 1 = -2, which leaves exactly 2147483647 columns or rows.
        if (std::int64_t(to) - from + 1 > int32Max)
            to = std::int32_t(std::int64_t(from) + int32Max - 1);
    };
    Edges edges;
    span(left, right, edges.left, edges.right);
    span(top, bottom, edges.top, edges.bottom);
    return edges;
}

ClientMessage decodeClientMessage(const unsigned char *data, std::size_t size)
{
    if (size < 4)
        return Ignored{};
    switch (static_cast<MessageType>(data[0])) {
    case MessageType::Init: {
        Init init;
        // The key fills bytes 4 to 7 and the format is byte 8, so 8 bytes give a key alone and 9
        // give both.
        if (size >= 8)
            init.key = get32(data, 4);
        if (size >= 9)
            init.format = data[8];
        return init;
    }
    case MessageType::ScreenUpdate: {
        if (size < 24 || get32(data, 4) != 1)
            return ScreenUpdate{};
        // Widened to 64 bits so that x + width - 1 cannot overflow before clampEdges sees it.
        const std::int64_t x = get32(data, 8), y = get32(data, 12), width = get32(data, 16), height = get32(data, 20);
        if (width <= 0 || height <= 0)
            return ScreenUpdate{};
        return ScreenUpdate{clampEdges(x, y, x + width - 1, y + height - 1)};
    }
    case MessageType::Terminate:
        return Terminate{};
    case MessageType::SetRefreshMode:
        // Terminate and RequestFullRefresh carry no fields and pass with 4 bytes; the mode ends at
        // byte 7.
        if (size < 8)
            return Ignored{};
        return SetRefreshMode{get32(data, 4)};
    case MessageType::RequestFullRefresh:
        return RequestFullRefresh{};
    default:
        return Ignored{};
    }
}

ServerBytes encodeInitReply(std::int32_t key, std::int64_t screenBytes)
{
    ServerBytes bytes = serverMessage(MessageType::Init);
    // Server fields start at byte 8, not 4 as in client messages.
    put32(bytes, 8, key);
    put64(bytes, 16, screenBytes);
    return bytes;
}

ServerBytes encodeServerTerminate() { return serverMessage(MessageType::Terminate); }

ServerBytes encodeInputEvent(std::int32_t inputType, std::int32_t x, std::int32_t y, std::int32_t pressure)
{
    // Bytes 12 to 15 stay 0, which decodeServerMessage reads back as deviceId 0.
    ServerBytes bytes = serverMessage(MessageType::InputEvent);
    put32(bytes, 8, inputType);
    put32(bytes, 16, x);
    put32(bytes, 20, y);
    put32(bytes, 24, pressure);
    return bytes;
}

ServerMessage decodeServerMessage(const unsigned char *data, std::size_t size)
{
    // This one check covers the reads below, the last of which ends at byte 27.
    if (size < serverMessageSize)
        return Ignored{};
    switch (static_cast<MessageType>(data[0])) {
    case MessageType::Init:
        return InitReply{get32(data, 8), get64(data, 16)};
    case MessageType::Terminate:
        return Terminate{};
    case MessageType::InputEvent:
        return InputEvent{get32(data, 8), get32(data, 12), get32(data, 16), get32(data, 20), get32(data, 24)};
    case MessageType::OrientationReport:
    case MessageType::OrientationReportAlternate:
        return OrientationReport{get32(data, 12)};
    default:
        return Ignored{};
    }
}

PanelSize panelSize(const char *width, const char *height)
{
    const swtfb::PanelSize size = swtfb::panelSizeOr(width, height, swtfb::paperProMove);
    return {size.width, size.height};
}

PanelSize panelSizeFromEnvironment() { return panelSize(std::getenv("SWTFB_WIDTH"), std::getenv("SWTFB_HEIGHT")); }

Point scaleInput(int x, int y, PanelSize panel, const ScreenFormat &screen)
{
    // Panel sizes are divisors and must not be 0. With a 954-wide panel and a 1620-wide screen, x
    // = 477 becomes 810; a position outside the panel stays outside the screen.
    const double scaleX = double(screen.width) / double(panel.width);
    const double scaleY = double(screen.height) / double(panel.height);
    return {roundClamped(double(x) * scaleX), roundClamped(scaleY * double(y))};
}

}  // namespace qtfb
