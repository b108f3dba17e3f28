/*
 * Cuts a byte stream into lines and passes the payload of each data line to a handler. feed keeps
 * an unfinished line in pending_ until its line feed arrives, and finish handles what is left and
 * reports a stored error. Once ended_ is set, no further payload is delivered.
 */
#include "veskmail/cmd/vesk-ai/sse.h"

#include <fmt/format.h>

#include "veskmail/base/text.h"

namespace vesk::ai {

SseReader::SseReader(SseHandler handler, std::size_t maxLine) : handler_(std::move(handler)), maxLine_(maxLine) {}

bool SseReader::feed(std::string_view piece) {
    while (!ended_ && !piece.empty()) {
        const auto end = piece.find('\n');
        const auto take = end == std::string_view::npos ? piece.size() : end;
        // Checked before anything is appended, so pending_ never grows past maxLine_. The line
        // feed is not counted, but a carriage return is.
        if (pending_.size() + take > maxLine_) {
            error_ = base::Error::other(fmt::format("an event line is longer than {} bytes", maxLine_));
            ended_ = true;
            break;
        }
        if (end == std::string_view::npos) {
            pending_.append(piece);
            break;
        }
        // A line that lies completely within one piece is passed on without copying.
        if (pending_.empty()) {
            line(piece.substr(0, end));
        } else {
            pending_.append(piece.substr(0, end));
            std::string whole = std::move(pending_);
            pending_.clear();
            line(whole);
        }
        piece.remove_prefix(end + 1);
    }
    return !ended_;
}

base::Result<void> SseReader::finish() {
    if (!ended_ && !pending_.empty()) {
        std::string last = std::move(pending_);
        pending_.clear();
        line(last);
    }
    ended_ = true;
    if (error_)
        return *error_;
    return {};
}

void SseReader::line(std::string_view text) {
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.substr(0, 5) != "data:")
        return;
    const auto payload = base::trimSpace(text.substr(5));
    // The handler is not called for "[DONE]", as the left side decides first.
    if (payload == "[DONE]" || !handler_(payload))
        ended_ = true;
}

base::Result<void> readSSE(std::string_view stream, const SseHandler &handler) {
    SseReader reader(handler);
    reader.feed(stream);
    return reader.finish();
}

}  // namespace vesk::ai
