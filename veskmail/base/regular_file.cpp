#include "veskmail/base/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vesk::base {

namespace {

Error osError(const char *op, const std::string &path, int err) {
    return Error::other(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

Error notRegular(const std::string &path) { return Error::other(fmt::format("read {}: not a regular file", path)); }

Error tooLarge(const std::string &path, std::size_t maxBytes) {
    return Error::other(fmt::format("read {}: larger than {} bytes", path, maxBytes));
}

}  // namespace

Result<std::string> readRegularFile(const std::string &path, std::size_t maxBytes) {
    // Checked before opening too: opening some devices already does something.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return osError("open", path, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(path);

    // Without blocking, in case a FIFO took the file's place since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return osError("open", path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return osError("stat", path, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(path);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return tooLarge(path, maxBytes);

    // The file may still grow while it is read, so the bound holds for the
    // bytes read, not only for the size seen at the start.
    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const std::size_t room = maxBytes - content.size() + 1;
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return osError("read", path, errno);
        }
        if (n == 0)
            return content;
        content.append(buf, static_cast<std::size_t>(n));
        if (content.size() > maxBytes)
            return tooLarge(path, maxBytes);
    }
}

}  // namespace vesk::base
