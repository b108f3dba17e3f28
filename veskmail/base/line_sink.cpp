#include "veskmail/base/line_sink.h"

#include <cerrno>
#include <unistd.h>

namespace vesk::base {

bool FdLineSink::writeLine(std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer += '\n';
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    const char *p = buffer.data();
    std::size_t left = buffer.size();
    // One write normally takes the whole line; the loop only covers a write
    // cut short by a signal.
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void FdLineSink::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

}  // namespace vesk::base
