#pragma once
// The reader of server-sent event streams that every streaming call shares:
// lines end at a line feed (a carriage return before it is dropped), "data:"
// lines carry payloads, every other line is ignored, "[DONE]" ends reading.
// Pieces are fed as they arrive, so each payload reaches the handler as soon
// as its line is complete.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::ai {

// Gets one payload; answers whether to go on reading.
using SseHandler = std::function<bool(std::string_view payload)>;

inline constexpr std::size_t kMaxEventLine = 4 * 1024 * 1024;

class SseReader {
public:
    explicit SseReader(SseHandler handler, std::size_t maxLine = kMaxEventLine);

    // Takes the next piece of the stream; false once reading has ended (the
    // handler stopped, "[DONE]" came, or a line was too long).
    bool feed(std::string_view piece);
    // The end of the stream: a last line without a line feed still counts.
    // Returns the read error, if any.
    base::Result<void> finish();

    bool ended() const { return ended_; }
    const std::optional<base::Error> &error() const { return error_; }

private:
    void line(std::string_view text);

    SseHandler handler_;
    std::size_t maxLine_;
    std::string pending_;
    bool ended_ = false;
    std::optional<base::Error> error_;
};

// A whole stream at once.
base::Result<void> readSSE(std::string_view stream, const SseHandler &handler);

}  // namespace vesk::ai
