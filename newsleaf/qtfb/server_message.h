#pragma once
// What the client's reader makes of one message from the host: input events
// and orientation reports go to their queues, Terminate ends the reading,
// everything else is passed over. Free of I/O, so it can be fed any bytes.
#include <cstddef>
#include <optional>
#include <string>

#include "newsleaf/qtfb/event_queue.h"

namespace newsleaf::qtfb {

struct Delivery {
    // false: the connection has ended (Terminate, or the end of the stream);
    // the reader logs the line first, then closes Terminated.
    bool keepReading = true;
    // The line the reader logs for every message that is not an input event.
    std::optional<std::string> logLine;
};

// data holds the size bytes received (at most the host's 32-byte message;
// more are not looked at). An empty message is the end of the stream.
Delivery deliver(const unsigned char *data, std::size_t size, EventQueue &queue);

}  // namespace newsleaf::qtfb
