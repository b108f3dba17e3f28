/*
 * Loops around the raw write and read calls, which may move fewer bytes than asked for or be
 * interrupted before moving any.
 */
#include "veskmail/base/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace vesk::base {

int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // After a short write the loop goes on with the rest: 4 of 10 bytes taken leave 6.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int readAll(int fd, std::string &out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace vesk::base
