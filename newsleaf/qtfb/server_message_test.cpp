// What the reader makes of each message the host can send: the protocol's
// own encodings, cut or spoiled ones, and the log line for all but input.
#include "newsleaf/qtfb/server_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "appscreen/qtfb_protocol.h"

namespace newsleaf::qtfb {
namespace {

using Bytes = std::vector<unsigned char>;

// The encoders return arrays whose length is part of the type; copying them into vectors lets
// messages of 0 to 32 bytes share one table.
template <std::size_t N>
Bytes bytesOf(const std::array<unsigned char, N> &array)
{
    return Bytes(array.begin(), array.end());
}

// Lays out an orientation report by hand: the type in byte 0, the marker in bytes 8 to 11 and the
// rotation in bytes 12 to 15, low byte first. A rotation of -2 becomes FE FF FF FF.
Bytes orientation(unsigned char type, std::int32_t marker, std::int32_t rotation)
{
    Bytes bytes(32, 0);
    bytes[0] = type;
    for (int i = 0; i < 4; ++i) {
        bytes[8 + i] = static_cast<unsigned char>(std::uint32_t(marker) >> (8 * i));
        bytes[12 + i] = static_cast<unsigned char>(std::uint32_t(rotation) >> (8 * i));
    }
    return bytes;
}

TEST(ServerMessage, EachMessageGoesWhereItBelongs)
{
    // Ten bytes with just the type set: deliver() reads the rest of the message as zeros, yet its
    // log line gives the received size, 10.
    Bytes shortTerminate(10, 0);
    shortTerminate[0] = 3;
    const struct {
        const char *what;
        Bytes bytes;
        bool keepReading;
        std::optional<std::string> logLine;
        std::vector<InputEvent> inputs;
        std::vector<std::int32_t> rotations;
    } cases[] = {
        {"input", bytesOf(::qtfb::encodeInputEvent(::qtfb::PenUpdate, 810, -1, 4095)), true, std::nullopt,
         {{34, 0, 810, -1, 4095}}, {}},
        {"terminate", bytesOf(::qtfb::encodeServerTerminate()), false, "qtfb: server message type 3 (32 bytes)", {}, {}},
        {"terminate cut short", shortTerminate, false, "qtfb: server message type 3 (10 bytes)", {}, {}},
        {"orientation 8", orientation(8, 0, 1), true, "qtfb: server message type 8 (32 bytes)", {}, {1}},
        {"orientation 7, negative", orientation(7, 0, -2), true, "qtfb: server message type 7 (32 bytes)", {}, {-2}},
        {"orientation with a word at 8", orientation(8, 5, 1), true, "qtfb: server message type 8 (32 bytes)", {}, {}},
        {"a stray init reply", bytesOf(::qtfb::encodeInitReply(1, 2)), true, "qtfb: server message type 0 (32 bytes)",
         {}, {}},
        {"unknown type", Bytes{200, 1, 2}, true, "qtfb: server message type 200 (3 bytes)", {}, {}},
        {"end of stream", Bytes{}, false, std::nullopt, {}, {}},
    };
    for (const auto &c : cases) {
        EventQueue queue;
        const Delivery delivery = deliver(c.bytes.data(), c.bytes.size(), queue);
        EXPECT_EQ(delivery.keepReading, c.keepReading) << c.what;
        EXPECT_EQ(delivery.logLine, c.logLine) << c.what;
        std::vector<InputEvent> inputs;
        std::vector<std::int32_t> rotations;
        // Rotations have to go first: next() returns them ahead of input, and such an event would
        // put a default input into the list below. A time-out of zero takes what is queued without
        // waiting.
        while (auto rotation = queue.nextRotation(std::chrono::milliseconds(0)))
            rotations.push_back(*rotation);
        // next() would block on an empty queue, so the count is checked before each call.
        while (queue.queuedInputs() > 0)
                inputs.push_back(queue.next().input);
        EXPECT_EQ(inputs, c.inputs) << c.what;
        EXPECT_EQ(rotations, c.rotations) << c.what;
    }
}

TEST(ServerMessage, AShortInputEventReadsItsMissingFieldsAsZero)
{
    const auto full = ::qtfb::encodeInputEvent(::qtfb::TouchPress, 7, 0x1234, 3);
    EventQueue queue;
    // The cut at 21 bytes falls inside y: of 0x1234 just the low byte, 0x34, arrives, and the
    // pressure of 3 is lost whole. Both gaps read as zero.
    const Delivery delivery = deliver(full.data(), 21, queue);
    EXPECT_TRUE(delivery.keepReading);
    EXPECT_FALSE(delivery.logLine);
    ASSERT_EQ(queue.queuedInputs(), 1u);
    EXPECT_EQ(queue.next().input, (InputEvent{16, 0, 7, 0x34, 0}));
}

}  // namespace
}  // namespace newsleaf::qtfb
