/*
 * Creates the file that clients draw into and copies rectangles of it into the bridge's own image.
 * A copy goes through a memory mapping when the file has its full size, and otherwise falls back
 * to reading row by row. Both ways write the image under the mutex that copyRect also takes, so a
 * reader never gets a half-copied rectangle. The shared file must be set before the first copy.
 */
#include "bridge/panel_framebuffer.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "panel/swtfb_wire.h"

namespace {

std::string systemError(const char *step, int number)
{
    return std::string(step) + ": " + std::strerror(number);
}

}  // namespace

PanelFramebuffer::PanelFramebuffer(int width, int height)
    : width(width), height(height), framebufferImage(width, height, QImage::Format_RGB16)
{
    framebufferImage.fill(Qt::white);
}

void PanelFramebuffer::copyFromSharedFile(const QRect &rect)
{
    // Held across both ways, since the fallback may write again over rows the mapping has begun to
    // copy.
    QMutexLocker lock(&framebufferMutex);
    if (!copyFromMapping(rect))
        readFromSharedFile(rect);
}

bool PanelFramebuffer::copyFromMapping(const QRect &rect)
{
    const std::size_t fileBytes = swtfb::framebufferBytes(std::uint32_t(width), std::uint32_t(height));
    // Mapped once and then reused; a mapping that failed is tried again at the next copy.
    if (!sharedMapping.mapped() && !sharedMapping.map(sharedFile.get(), fileBytes))
        return false;
    // The mapping reads a shorter file's missing tail as zeros; the rows are
    // read from the file then, which keeps what it no longer has.
    struct stat info {};
    // Asked at every copy, because the size may change after the mapping was made.
    if (::fstat(sharedFile.get(), &info) != 0 || std::size_t(info.st_size) < fileBytes)
        return false;
    const std::size_t pixel = swtfb::bytesPerPixel;
    // Source offset, source stride, bytes per row, row count, then target and its stride. For rect
    // (1, 1, 3, 2) on a panel 5 wide: offset (5 + 1) * 2 = 12, stride 10, 6 bytes, 2 rows.
    return sharedMapping.copyRows((std::size_t(rect.top()) * width + rect.left()) * pixel, std::size_t(width) * pixel,
                                  std::size_t(rect.width()) * pixel, rect.height(),
                                  framebufferImage.scanLine(rect.top()) + std::size_t(rect.left()) * pixel,
                                  std::size_t(framebufferImage.bytesPerLine()));
}

void PanelFramebuffer::readFromSharedFile(const QRect &rect)
{
    const std::size_t rowBytes = std::size_t(rect.width()) * swtfb::bytesPerPixel;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // Straight into the image's scan line: no buffer in between.
        auto *destination = framebufferImage.scanLine(y) + std::size_t(rect.left()) * swtfb::bytesPerPixel;
        const off_t offset = (off_t(y) * width + rect.left()) * off_t(swtfb::bytesPerPixel);
        std::size_t done = 0;
        while (done < rowBytes) {
            // pread may return fewer bytes than asked, so the loop continues after them. Zero
            // means end of file and leaves the rest of the row untouched.
            const ssize_t got = ::pread(sharedFile.get(), destination + done, rowBytes - done, offset + off_t(done));
            if (got > 0)
                done += std::size_t(got);
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
}

QImage PanelFramebuffer::copyRect(const QRect &rect)
{
    // QImage::copy would give the whole image for an empty rectangle.
    const QRect area = rect & panelRect();
    if (area.isEmpty())
        return {};
    QMutexLocker lock(&framebufferMutex);
    return framebufferImage.copy(area);
}

UniqueFd createSharedFramebuffer(const std::string &path, int width, int height, std::string &error)
{
    UniqueFd file;
    // A stale file from an earlier run (or anything planted in its place) is
    // removed and the file created anew, never opened through a link.
    for (int attempt = 1; attempt <= 3 && !file.valid(); ++attempt) {
        ::unlink(path.c_str());
        // O_EXCL refuses a name that reappeared since the unlink; that case alone is retried, up
        // to three attempts.
        file = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.valid() && (errno != EEXIST || attempt == 3)) {
            error = systemError("create shm", errno);
            return {};
        }
    }
    const std::size_t size = swtfb::framebufferBytes(std::uint32_t(width), std::uint32_t(height));
    if (::ftruncate(file.get(), off_t(size)) != 0) {
        error = systemError("ftruncate", errno);
        return {};
    }
    ::fchmod(file.get(), 0666);
    const std::vector<unsigned char> white(size, 0xFF);
    const ssize_t written = ::pwrite(file.get(), white.data(), size, 0);
    if (written < 0 || std::size_t(written) != size) {
        // A short write sets no errno, so it is reported as EIO.
        error = systemError("init shm", written < 0 ? errno : EIO);
        return {};
    }
    return file;
}
