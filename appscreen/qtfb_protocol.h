#pragma once
// The app-screen protocol, spoken by the shell (the server) and a hosted app
// (the client): a sequenced-packet socket on which the app asks for a shared
// screen, announces what it drew and asks for refreshes, and on which the
// shell answers, forwards pen and touch input and asks the app to end.
// Everything both sides must agree on is here, byte for byte, in plain C++
// so the shell and newsleaf share one copy and one set of test vectors.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qtfb {

inline constexpr const char *socketPath = "/tmp/qtfb.sock";
inline constexpr const char *screenPathPrefix = "/dev/shm/qtfb_";
inline constexpr const char *keyVariable = "QTFB_KEY";

// The lowest key the shell hands out, and what a client started without
// QTFB_KEY uses. The shell's keys stay below 2^31, so a key reads the same
// as a signed and as an unsigned number.
inline constexpr std::uint32_t lowestKey = 245209899;
inline constexpr std::uint32_t keySpan = 100000;

inline constexpr std::size_t clientMessageSize = 24;
inline constexpr std::size_t serverMessageSize = 32;
// What the shell receives per message; longer messages are cut there.
inline constexpr std::size_t receiveBufferSize = 64;

enum class MessageType : std::uint8_t {
    Init = 0,
    ScreenUpdate = 1,
    Terminate = 3,
    InputEvent = 4,
    SetRefreshMode = 5,
    RequestFullRefresh = 6,
    OrientationReport = 7,
    OrientationReportAlternate = 8,
};

// Values of an InputEvent's input type.
enum InputType : std::int32_t {
    TouchPress = 16,
    TouchRelease = 17,
    TouchUpdate = 18,
    PenPress = 32,
    PenRelease = 33,
    PenUpdate = 34,
};

enum class PixelLayout { RGB888, RGBA8888, RGB565 };

struct ScreenFormat {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::RGB565;
    int bytesPerPixel = 0;

    std::int64_t bytesPerLine() const { return std::int64_t(width) * bytesPerPixel; }
    std::int64_t bytes() const { return bytesPerLine() * height; }
};

// The format byte of an Init: 1-6 name a screen, every other value is refused.
std::optional<ScreenFormat> screenFormat(unsigned format);

// "/dev/shm/qtfb_" followed by the key as an unsigned decimal number, or the
// same under another prefix.
std::string screenPath(std::uint32_t key, const std::string &prefix = screenPathPrefix);

// ---- app to shell (24 bytes each) ----

using ClientBytes = std::array<unsigned char, clientMessageSize>;

ClientBytes encodeInit(std::int32_t key, std::uint8_t format);
// A partial update of the rectangle with this left, top, width and height.
ClientBytes encodeScreenUpdate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
ClientBytes encodeFullScreenUpdate();
ClientBytes encodeClientTerminate();
ClientBytes encodeSetRefreshMode(std::int32_t mode);
ClientBytes encodeRequestFullRefresh();

// An Init as far as it arrived: a message cut before the key or the format
// byte carries none, so nothing is read past what was received.
struct Init {
    std::optional<std::int32_t> key;
    std::optional<std::uint8_t> format;
};
// Inclusive edges of a changed screen rectangle.
struct Edges {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const Edges &) const = default;
};
// A ScreenUpdate; no edges stands for the whole screen (a full update, a
// short message, or a rectangle without width or height).
struct ScreenUpdate {
    std::optional<Edges> edges;
};
struct Terminate {};
struct SetRefreshMode {
    std::int32_t mode = 0;
};
struct RequestFullRefresh {};
// Too short, an unknown type, or a SetRefreshMode without its mode.
struct Ignored {};

using ClientMessage = std::variant<Ignored, Init, ScreenUpdate, Terminate, SetRefreshMode, RequestFullRefresh>;

// One message as the shell received it, size bytes at data.
ClientMessage decodeClientMessage(const unsigned char *data, std::size_t size);

// Edges of left/top/right/bottom given in 64 bits, each within the 32-bit
// range and never wider or taller than the 32-bit range can count, so a
// rectangle made from them never overflows.
Edges clampEdges(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// ---- shell to app (32 bytes each) ----

using ServerBytes = std::array<unsigned char, serverMessageSize>;

ServerBytes encodeInitReply(std::int32_t key, std::int64_t screenBytes);
ServerBytes encodeServerTerminate();
ServerBytes encodeInputEvent(std::int32_t inputType, std::int32_t x, std::int32_t y, std::int32_t pressure);

struct InitReply {
    std::int32_t key = 0;
    std::int64_t screenBytes = 0;
};
struct InputEvent {
    std::int32_t inputType = 0;
    std::int32_t deviceId = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pressure = 0;
};
struct OrientationReport {
    std::int32_t rotation = 0;
};

using ServerMessage = std::variant<Ignored, InitReply, Terminate, InputEvent, OrientationReport>;

// One message as the app received it; anything shorter than 32 bytes or of
// another type is Ignored.
ServerMessage decodeServerMessage(const unsigned char *data, std::size_t size);

// ---- input positions ----

struct PanelSize {
    int width = 0;
    int height = 0;
};
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point &) const = default;
};

// The panel size from the values of SWTFB_WIDTH and SWTFB_HEIGHT (null when
// unset): each one that is not an integer greater than 0 falls back on its
// own to the Paper Pro Move's 954 or 1696.
PanelSize panelSize(const char *width, const char *height);
// The same, read from this process's environment now.
PanelSize panelSizeFromEnvironment();

// A position in panel pixels as the app's screen counts it: scaled per
// dimension in double precision, rounded half away from zero, kept within
// the 32-bit range.
Point scaleInput(int x, int y, PanelSize panel, const ScreenFormat &screen);

}  // namespace qtfb
