// newsleaf's reading of the host's messages: any run of bytes, cut into
// messages of up to the reader's 32-byte buffer, is delivered without reading
// past a message, and what reaches the loop holds together: queues never past
// their bounds, input events only from type 4, rotations only from reports
// with a zero word before them, and the end of reading exactly at a
// Terminate or an empty message.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/qtfb/server_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    newsleaf::qtfb::EventQueue queue;
    std::size_t inputs = 0, rotations = 0;
    while (input.remaining_bytes() > 0) {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 40);
        // A buffer of exactly the message's size, so a read past it is the sanitizer's to report.
        const std::vector<unsigned char> message = input.ConsumeBytes<unsigned char>(length);
        const std::size_t inputsBefore = queue.queuedInputs(), rotationsBefore = queue.queuedRotations();
        const auto delivery = newsleaf::qtfb::deliver(message.data(), message.size(), queue);
        const bool end = message.empty() || message[0] == 3;
        VESK_FUZZ_CHECK(delivery.keepReading == !end, "reading ended at the wrong message");
        VESK_FUZZ_CHECK(delivery.logLine.has_value() == (!message.empty() && message[0] != 4), "the wrong log line");
        const std::size_t newInputs = queue.queuedInputs() - inputsBefore;
        const std::size_t newRotations = queue.queuedRotations() - rotationsBefore;
        VESK_FUZZ_CHECK(newInputs <= 1 && newRotations <= 1, "one message queued more than one event");
        if (newInputs)
            VESK_FUZZ_CHECK(message[0] == 4, "an input event from another type");
        if (newRotations) {
            VESK_FUZZ_CHECK(message[0] == 7 || message[0] == 8, "a rotation from another type");
            for (std::size_t i = 8; i < 12 && i < message.size(); ++i)
                VESK_FUZZ_CHECK(message[i] == 0, "a rotation from a report with a word before it");
        }
        inputs += newInputs;
        rotations += newRotations;
        VESK_FUZZ_CHECK(queue.queuedInputs() <= newsleaf::qtfb::EventQueue::inputCapacity, "the input queue overran");
        VESK_FUZZ_CHECK(queue.queuedRotations() <= newsleaf::qtfb::EventQueue::rotationCapacity,
                        "the rotation queue overran");
        if (end)
            break;
    }
    (void)inputs;
    (void)rotations;
    return 0;
}
