#include "shell/services/qtfb_screen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    if (!open(path) || ::ftruncate(file_.get(), off_t(length)) != 0 || ::fstat(file_.get(), &status) != 0 ||
        status.st_size != length) {
        release();
        return false;
    }
    void *memory = ::mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, file_.get(), 0);
    if (memory == MAP_FAILED) {
        release();
        return false;
    }
    mapping_ = memory;
    length_ = length;
    std::memset(mapping_, 0xFF, std::size_t(length));
    image_ = QImage(static_cast<uchar *>(mapping_), format.width, format.height, qsizetype(format.bytesPerLine()),
                    imageFormat(format.layout));
    return true;
}

bool QtfbScreen::stillCovered() const
{
    struct stat status {};
    return ::fstat(file_.get(), &status) == 0 && status.st_size >= length_;
}

QImage QtfbScreen::image() const
{
    if (!mapping_ || !stillCovered())
        return {};
    return image_;
}

void QtfbScreen::release()
{
    image_ = QImage();
    if (mapping_)
        ::munmap(mapping_, std::size_t(length_));
    mapping_ = nullptr;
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
