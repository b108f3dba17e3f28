/*
 * Draws the app's icon in memory, encodes it as a PNG and stores it as a new file. ensureIcon
 * leads: it stops when something already has the name, and otherwise passes iconPixels through the
 * encoder to writeNew. An error from either step is logged and not returned, so the caller carries
 * on without an icon.
 */
#include "newsleaf/cmd/newsleaf/icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "newsleaf/base/log.h"
#include "newsleaf/base/unique_fd.h"
#include "newsleaf/png/png_encode.h"
#include "veskmail/base/fd_io.h"

namespace newsleaf {
namespace {

struct Colour {
    std::uint8_t red, green, blue, alpha;
};

// Covers left to right and top to bottom, leaving out right and bottom, and replaces pixels
// without blending. Nothing is clipped, so the rectangle must lie within iconSize.
void fill(std::vector<std::uint8_t> &pixels, int left, int top, int right, int bottom, Colour colour)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            std::uint8_t *pixel = &pixels[(std::size_t(y) * iconSize + x) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            pixel[3] = colour.alpha;
        }
}

vesk::base::Result<void> writeNew(const std::string &path, const std::string &bytes)
{
    using vesk::base::Error;
    // Exclusive, so an icon already there (or a link planted at its name) stays as it is.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return Error::other(std::strerror(errno)).wrap("open " + path);
    // A partly written file is removed, or ensureIcon would find it on the next run and keep it.
    if (const int error = vesk::base::writeAll(file.get(), bytes)) {
        ::unlink(path.c_str());
        return Error::other(std::strerror(error)).wrap("write " + path);
    }
    return {};
}

}  // namespace

std::vector<std::uint8_t> iconPixels()
{
    std::vector<std::uint8_t> pixels(std::size_t(iconSize) * iconSize * 4, 0);
    const Colour ink{20, 20, 20, 255}, paper{255, 255, 255, 255}, grey{150, 150, 150, 255};
    // Later fills cover earlier ones, so the order matters: the paper is 8 pixels smaller on each
    // side than the ink below it, which leaves a border.
    fill(pixels, 24, 16, 232, 240, ink);
    fill(pixels, 32, 24, 224, 232, paper);
    fill(pixels, 48, 40, 208, 76, ink);
    fill(pixels, 48, 88, 208, 92, ink);
    for (int column = 0; column < 2; ++column) {
        const int left = 48 + column * 84;
        for (int row = 0; row < 9; ++row) {
            const int top = 104 + row * 13;
            // Every third line is shorter, 52 pixels for 76. The right column spans 132 to 208,
            // ending level with the masthead.
            fill(pixels, left, top, left + (row % 3 == 2 ? 52 : 76), top + 6, grey);
        }
    }
    return pixels;
}

void ensureIcon(const std::string &dataDir)
{
    const std::string path = dataDir + "/icon.png";
    struct stat status {};
    // lstat does not follow links, so even a link that leads nowhere counts as present.
    if (::lstat(path.c_str(), &status) == 0)
        return;
    const auto png = png::encodeRgba(iconPixels(), iconSize, iconSize);
    const auto written = png ? writeNew(path, *png) : vesk::base::Result<void>(png.error());
    if (!written)
        log::linef("icon: {}", written.error().message());
}

}  // namespace newsleaf
