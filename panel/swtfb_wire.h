#pragma once
// The swtfb display protocol, shared by the display bridge and its clients:
// a shared framebuffer file of RGB565 pixels that clients draw into, and a
// stream socket on which they send 24-byte refresh requests naming the
// rectangle that changed and how to show it. Plain C++, no Qt.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace swtfb {

inline constexpr const char *framebufferPath = "/dev/shm/swtfb";
inline constexpr const char *socketPath = "/tmp/swtfb.ipc";
inline constexpr const char *widthVariable = "SWTFB_WIDTH";
inline constexpr const char *heightVariable = "SWTFB_HEIGHT";

// Panel geometry. Every program of the system takes the panel size from
// SWTFB_WIDTH and SWTFB_HEIGHT, and a value counts only when it is a decimal
// integer greater than 0 that fits an int. What a program does without one
// is its own: the shell falls back to the Paper Pro Move's panel, panelrelay
// refuses to start.
struct PanelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PanelSize &) const = default;
};
inline constexpr PanelSize paperProMove{954, 1696};

// The largest panel the programs take on, some twenty times the pixels of
// the largest real one. Both sides keep whole-panel pictures in memory (the
// bridge its RGB565 copy beside the shared file, the shell its 32-bit
// frames), so a size beyond these cannot have its framebuffer made and is
// refused rather than failing later.
inline constexpr int maxPanelDimension = 16384;
inline constexpr long long maxPanelPixels = 1LL << 26;

inline bool panelSizeUsable(PanelSize size)
{
    return size.width > 0 && size.height > 0 && size.width <= maxPanelDimension && size.height <= maxPanelDimension
           && static_cast<long long>(size.width) * size.height <= maxPanelPixels;
}

// The raw value of one variable (null when unset).
inline std::optional<int> panelDimension(const char *value)
{
    if (!value)
        return std::nullopt;
    const char *end = value + std::strlen(value);
    int number = 0;
    const auto [stop, error] = std::from_chars(value, end, number, 10);
    if (error != std::errc() || stop != end || number <= 0)
        return std::nullopt;
    return number;
}

// Each dimension that does not count takes the fallback's.
inline PanelSize panelSizeOr(const char *width, const char *height, PanelSize fallback)
{
    return {panelDimension(width).value_or(fallback.width), panelDimension(height).value_or(fallback.height)};
}

inline constexpr std::size_t bytesPerPixel = 2;
inline constexpr std::size_t requestSize = 24;

// Refresh modes. Only FAST means something to the bridge itself; every
// other number is handed to the bridge's scene unchanged.
enum Mode : std::uint32_t { FAST = 1, CLEAN = 2, COLOR = 3, SLEEP = 9 };

// Bit of SwtfbUpdate::flags asking for a one-byte acknowledgement once the
// pixels have been copied out of the shared framebuffer.
inline constexpr std::uint32_t wantAck = 1u << 31;

// One refresh request. Note that the row (top) comes before the column.
struct SwtfbUpdate {
    std::uint32_t top = 0;
    std::uint32_t left = 0;
    std::uint32_t width = 0;   // 0 means the whole panel
    std::uint32_t height = 0;  // 0 means the whole panel
    std::uint32_t mode = 0;
    std::uint32_t flags = 0;
};

using RequestBytes = std::array<unsigned char, requestSize>;

// Six unsigned 32-bit little-endian words, whatever the host's byte order.
inline RequestBytes encodeUpdate(const SwtfbUpdate &update)
{
    const std::uint32_t words[6] = {update.top, update.left, update.width, update.height, update.mode, update.flags};
    RequestBytes bytes{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<unsigned char>((words[i] >> (8 * b)) & 0xFFu);
    }
    return bytes;
}

inline SwtfbUpdate decodeUpdate(const RequestBytes &bytes)
{
    std::uint32_t words[6];
    for (std::size_t i = 0; i < 6; ++i) {
        words[i] = 0;
        for (std::size_t b = 0; b < 4; ++b)
            words[i] |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
    }
    return {words[0], words[1], words[2], words[3], words[4], words[5]};
}

// Gathers requests from a stream socket, whatever pieces the reads return.
// Each read goes into space() and takes at most spaceLeft() bytes, so it
// never runs into the next request.
class RequestAssembler {
public:
    unsigned char *space() { return bytes_.data() + filled_; }
    std::size_t spaceLeft() const { return requestSize - filled_; }

    // Counts the bytes a read just put into space(); gives the request they
    // complete, if any, and starts the next one.
    std::optional<SwtfbUpdate> received(std::size_t count)
    {
        filled_ += std::min(count, spaceLeft());
        if (filled_ < requestSize)
            return std::nullopt;
        filled_ = 0;
        return decodeUpdate(bytes_);
    }

private:
    RequestBytes bytes_{};
    std::size_t filled_ = 0;
};

inline std::size_t framebufferBytes(std::uint32_t panelWidth, std::uint32_t panelHeight)
{
    return std::size_t{panelWidth} * panelHeight * bytesPerPixel;
}

// The panel rectangle a request stands for, never empty and never outside
// the panel, and the mode it is to be shown in.
struct ClampedUpdate {
    std::uint32_t mode = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool wholePanel = false;  // the request had no width or height

    bool operator==(const ClampedUpdate &) const = default;
};

// Clamps a request to a panel of at least one pixel. The arithmetic is
// unsigned and never overflows, so any 32-bit values are safe.
inline ClampedUpdate clampUpdate(const SwtfbUpdate &update, std::uint32_t panelWidth, std::uint32_t panelHeight)
{
    const std::uint32_t top = std::min(update.top, panelHeight - 1);
    const std::uint32_t left = std::min(update.left, panelWidth - 1);
    const std::uint32_t width = std::min(update.width, panelWidth - left);
    const std::uint32_t height = std::min(update.height, panelHeight - top);
    if (width == 0 || height == 0)
        return {CLEAN, 0, 0, panelWidth, panelHeight, true};
    return {update.mode, left, top, width, height, false};
}

}  // namespace swtfb
