/*
 * A path is tested for a regular file within the size limit, either by name alone or on an open
 * descriptor whose bytes are then read.
 */
#include "shell/core/files/small_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace smallfile {

namespace {

bool small(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_size <= sizeLimit;
}

}  // namespace

bool isSmallRegularFile(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && small(info);
}

std::optional<QByteArray> read(const QString &path)
{
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !small(info))
        return std::nullopt;
    // Read to the end, but never past the limit should the file grow.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The buffer may grow one byte past the limit; once that byte is filled, the file is
            // too large.
            if (bytes.size() > sizeLimit)
                return std::nullopt;
            // A 10-byte file fills its buffer, which grows to 4106. The next read then returns 0
            // for the end, and the result is cut back to 10.
            bytes.resize(std::min<qsizetype>(bytes.size() + 4096, sizeLimit + 1));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace smallfile
