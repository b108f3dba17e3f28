#include "shell/services/qtfb_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

QImage::Format imageFormat(qtfb::PixelLayout layout)
{
    switch (layout) {
    case qtfb::PixelLayout::RGB888:
        return QImage::Format_RGB888;
    case qtfb::PixelLayout::RGBA8888:
        return QImage::Format_RGBA8888;
    case qtfb::PixelLayout::RGB565:
        break;
    }
    return QImage::Format_RGB16;
}

constexpr int openFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

bool ownPlainFile(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
           status.st_nlink == 1;
}

// Whether size bytes went to (or came from) offset 0 of fd in full.
template <typename Transfer>
bool transferWhole(Transfer transfer, int fd, unsigned char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = transfer(fd, data + done, size - done, off_t(done));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        done += std::size_t(moved);
    }
    return true;
}

}  // namespace

bool QtfbScreen::open(const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), openFlags, 0600));
    // A link, a file of someone else's (which may also refuse to open) or
    // one with a second name elsewhere would let another reader see the
    // app's pixels: start over with a file only we have made.
    if (!fd.valid() || !ownPlainFile(fd.get())) {
        fd.reset();
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return false;
        fd = UniqueFd(::open(path.c_str(), openFlags | O_EXCL, 0600));
    }
    if (!fd.valid())
        return false;
    path_ = path;
    file_ = std::move(fd);
    return ::fchmod(file_.get(), 0600) == 0;
}

bool QtfbScreen::create(const std::string &path, const qtfb::ScreenFormat &format)
{
    release();
    const std::int64_t length = format.bytes();
    struct stat status {};
    std::vector<unsigned char> white(std::size_t(length), 0xFF);
    if (!open(path) || ::ftruncate(file_.get(), off_t(length)) != 0 || ::fstat(file_.get(), &status) != 0 ||
        status.st_size != length ||
        !transferWhole([](int fd, unsigned char *data, std::size_t size, off_t offset) {
            return ::pwrite(fd, data, size, offset);
        }, file_.get(), white.data(), white.size())) {
        release();
        return false;
    }
    format_ = format;
    length_ = length;
    return true;
}

QImage QtfbScreen::image() const
{
    if (length_ == 0)
        return {};
    auto *pixels = static_cast<unsigned char *>(std::malloc(std::size_t(length_)));
    // A short read is a file cut short since.
    if (!pixels || !transferWhole(::pread, file_.get(), pixels, std::size_t(length_))) {
        std::free(pixels);
        return {};
    }
    return QImage(pixels, format_.width, format_.height, qsizetype(format_.bytesPerLine()),
                  imageFormat(format_.layout), [](void *memory) { std::free(memory); }, pixels);
}

void QtfbScreen::release()
{
    format_ = {};
    length_ = 0;
    file_.reset();
}

void QtfbScreen::remove()
{
    release();
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}
