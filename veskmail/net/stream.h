#pragma once
// A byte stream with deadlines whose pending reads and writes another thread
// can break off (shutdown), which is how a canceled context ends a blocked
// connection without racing the owner's close.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::net {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

class Stream {
public:
    virtual ~Stream() = default;

    // Up to size bytes; 0 means the peer ended the stream.
    virtual base::Result<std::size_t> read(void *buffer, std::size_t size) = 0;
    // All of data, or an error.
    virtual base::Result<void> write(std::string_view data) = 0;

    // Reads and writes fail with an "i/o timeout" error once the deadline has
    // passed; nothing means no deadline.
    virtual void setReadDeadline(Deadline deadline) = 0;
    virtual void setWriteDeadline(Deadline deadline) = 0;
    void setDeadline(Deadline deadline) {
        setReadDeadline(deadline);
        setWriteDeadline(deadline);
    }

    // Safe from any thread at any time: pending and later reads and writes
    // fail at once. Only the owner closes.
    virtual void shutdown() = 0;
    virtual void close() = 0;

    virtual std::string localAddress() const = 0;
    virtual std::string remoteAddress() const = 0;
};

}  // namespace vesk::net
