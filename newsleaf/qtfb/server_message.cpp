#include "newsleaf/qtfb/server_message.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "appscreen/qtfb_protocol.h"

namespace newsleaf::qtfb {
namespace {

// An orientation report counts only with a zero word before its rotation;
// the shared decoder reads the rotation alone.
constexpr std::size_t orientationMarkerAt = 8;
constexpr std::size_t orientationMarkerSize = 4;

}  // namespace

Delivery deliver(const unsigned char *data, std::size_t size, EventQueue &queue)
{
    if (size == 0)
        return {false, std::nullopt};
    // A shorter message reads as the host's 32 bytes with the rest zero.
    std::array<unsigned char, ::qtfb::serverMessageSize> message{};
    std::copy_n(data, std::min(size, message.size()), message.begin());
    const unsigned type = message[0];

    Delivery delivery;
    if (type != unsigned(::qtfb::MessageType::InputEvent))
        delivery.logLine = fmt::format("qtfb: server message type {} ({} bytes)", type, size);

    const ::qtfb::ServerMessage decoded = ::qtfb::decodeServerMessage(message.data(), message.size());
    if (std::holds_alternative<::qtfb::Terminate>(decoded)) {
        delivery.keepReading = false;
    } else if (const auto *input = std::get_if<::qtfb::InputEvent>(&decoded)) {
        queue.offerInput({input->inputType, input->deviceId, input->x, input->y, input->pressure});
    } else if (const auto *report = std::get_if<::qtfb::OrientationReport>(&decoded)) {
        const auto marker = message.begin() + orientationMarkerAt;
        if (std::all_of(marker, marker + orientationMarkerSize, [](unsigned char byte) { return byte == 0; }))
            queue.offerRotation(report->rotation);
    }
    return delivery;
}

}  // namespace newsleaf::qtfb
