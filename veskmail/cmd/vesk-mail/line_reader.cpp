/*
 * Cuts a byte stream into lines inside one buffer, where the bytes from start_ up to end_ are read
 * but not yet handed out. next() first looks for a line feed there and reads more only when it
 * finds none. The views it returns point into the buffer, so a later call may move or overwrite
 * their bytes.
 */
#include "veskmail/cmd/vesk-mail/line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vesk::mail {

namespace {

std::string_view dropCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}  // namespace

LineReader::LineReader(int fd, std::size_t initialSize, std::size_t maxSize)
    : fd_(fd), maxSize_(maxSize), buffer_(initialSize) {}

std::optional<std::string_view> LineReader::next() {
    std::size_t scanned = start_;
    for (;;) {
        if (const void *lf = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned)) {
            std::size_t at = static_cast<std::size_t>(static_cast<const char *>(lf) - buffer_.data());
            std::string_view line(buffer_.data() + start_, at - start_);
            start_ = at + 1;
            return dropCR(line);
        }
        if (ended_) {
            if (start_ == end_)
                return std::nullopt;
            std::string_view last(buffer_.data() + start_, end_ - start_);
            start_ = end_;
            return dropCR(last);
        }
        // Reached only when no whole line is left: the unfinished line moves to the front, so the
        // space of lines already returned is used before the buffer grows.
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        // What was kept holds no line feed, so the next search covers only new bytes.
        scanned = end_;
        if (end_ == buffer_.size()) {
            if (buffer_.size() >= maxSize_)
                return std::nullopt;  // a line too long counts as the end of input
            buffer_.resize(std::min(buffer_.size() * 2, maxSize_));
        }
        ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            ended_ = true;
        end_ += static_cast<std::size_t>(n);
    }
}

}  // namespace vesk::mail
