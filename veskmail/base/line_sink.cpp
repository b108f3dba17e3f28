#include "veskmail/base/line_sink.h"

#include "veskmail/base/fd_io.h"

namespace vesk::base {

bool FdLineSink::writeLine(std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer += '\n';
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    // One write normally takes the whole line; writeAll only goes on after a
    // write cut short by a signal.
    return writeAll(fd_, buffer) == 0;
}

void FdLineSink::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

}  // namespace vesk::base
