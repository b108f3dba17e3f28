// The app-screen server's reading of an app's messages: any run of bytes,
// cut into messages of up to the receive buffer's size, decodes without
// reading past a message, and what the shell acts on holds together: an
// Init's key and format only when their bytes arrived, a changed rectangle
// that a QRect can hold without overflow, a refresh mode only from a whole
// field, and input positions within the 32-bit range.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "appscreen/qtfb_protocol.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void checkMessage(const std::vector<unsigned char> &message)
{
    // Decoded from a buffer of exactly the message's size, so any read past
    // it is the sanitizer's to report.
    const qtfb::ClientMessage decoded = qtfb::decodeClientMessage(message.data(), message.size());
    const std::size_t size = message.size();
    if (size < 4)
        VESK_FUZZ_CHECK(std::holds_alternative<qtfb::Ignored>(decoded), "a message shorter than 4 bytes acted on");
    if (const auto *init = std::get_if<qtfb::Init>(&decoded)) {
        VESK_FUZZ_CHECK(init->key.has_value() == (size >= 8), "an Init key without its bytes");
        VESK_FUZZ_CHECK(init->format.has_value() == (size >= 9), "an Init format without its byte");
        if (init->format)
            VESK_FUZZ_CHECK(*init->format == message[8], "the wrong format byte");
        if (init->format && qtfb::screenFormat(*init->format)) {
            const auto format = *qtfb::screenFormat(*init->format);
            VESK_FUZZ_CHECK(format.bytes() > 0 && format.bytes() <= 1620LL * 2160 * 4, "a screen of a strange size");
        }
    }
    if (const auto *update = std::get_if<qtfb::ScreenUpdate>(&decoded)) {
        if (update->edges) {
            const qtfb::Edges &edges = *update->edges;
            VESK_FUZZ_CHECK(size >= 24 && message[4] == 1, "a partial update from a message that is not one");
            VESK_FUZZ_CHECK(edges.left <= edges.right && edges.top <= edges.bottom, "an empty partial rectangle");
            VESK_FUZZ_CHECK(std::int64_t(edges.right) - edges.left + 1 <= INT_MAX &&
                                std::int64_t(edges.bottom) - edges.top + 1 <= INT_MAX,
                            "a rectangle wider than an int counts");
        }
    }
    if (std::holds_alternative<qtfb::SetRefreshMode>(decoded))
        VESK_FUZZ_CHECK(size >= 8, "a refresh mode without its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int panelWidth = input.ConsumeIntegralInRange<int>(1, 1 << 20);
    const int panelHeight = input.ConsumeIntegralInRange<int>(1, 1 << 20);
    const auto format = qtfb::screenFormat(input.ConsumeIntegralInRange<unsigned>(1, 6));
    const int x = input.ConsumeIntegral<int>(), y = input.ConsumeIntegral<int>();
    const qtfb::Point point = qtfb::scaleInput(x, y, {panelWidth, panelHeight}, *format);
    if (x >= 0 && x < panelWidth && y >= 0 && y < panelHeight)
        VESK_FUZZ_CHECK(point.x >= 0 && point.x <= format->width && point.y >= 0 && point.y <= format->height,
                        "a position on the panel outside the app's screen");

    while (input.remaining_bytes() > 0) {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, qtfb::receiveBufferSize);
        checkMessage(input.ConsumeBytes<unsigned char>(length));
    }
    return 0;
}
