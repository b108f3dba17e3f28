#include "veskmail/cmd/vesk-ai/reply_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "veskmail/base/fd_io.h"

namespace vesk::ai {

void writeReplyFile(std::string_view text, const std::string &path) {
    // A fresh name of our own (O_EXCL), so nothing planted can be opened.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    const bool written = base::writeAll(fd, text) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

}  // namespace vesk::ai
