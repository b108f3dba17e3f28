// The picture cache of one message: which URLs have a stored picture or a
// skip marker, and how files get there.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/sha.h>

#include "veskmail/base/fd_io.h"
#include "veskmail/base/regular_file.h"
#include "veskmail/pictures/image.h"
#include "veskmail/pictures/pictures.h"

namespace vesk::pictures {

namespace {

// Stored pictures are at most 4 MiB as they came, or re-encoded at 960
// pixels wide within the pixel cap.
constexpr std::size_t kMaxStoredBytes = 64 * 1024 * 1024;

bool exists(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

base::Error osError(const char *what, const std::string &path, int error) {
    return base::Error::other(std::string(what) + " " + path + ": " + std::strerror(error));
}

}  // namespace

std::string webName(std::string_view url) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(url.data()), url.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string stem;
    for (int i = 0; i < 10; ++i) {
        stem += kHex[digest[i] >> 4];
        stem += kHex[digest[i] & 0xF];
    }
    return stem;
}

msg::WebImage imageInfo(const std::string &path) {
    auto bytes = base::readRegularFile(path, kMaxStoredBytes);
    if (!bytes)
        return {};
    auto header = probe(*bytes);
    if (!header)
        return {};
    return {path, header->width, header->height};
}

CacheLookup webImageCache(const std::string &folder, const std::vector<std::string> &urls) {
    CacheLookup lookup;
    for (const auto &url : urls) {
        const std::string base = folder + "/" + webName(url);
        if (exists(base + ".skip"))
            continue;
        if (exists(base + ".png"))
            lookup.cached[url] = imageInfo(base + ".png");
        else if (exists(base + ".jpg"))
            lookup.cached[url] = imageInfo(base + ".jpg");
        else
            lookup.missing.push_back(url);
    }
    return lookup;
}

base::Result<void> writeAtomic(const std::string &path, std::string_view bytes) {
    // A name of its own per write: a reading and a prefetch may store the
    // same picture at once.
    std::string temporary = path + ".XXXXXX.part";
    const int fd = ::mkostemps(temporary.data(), 5, O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return osError("create", temporary, errno);
    if (const int error = base::writeAll(fd, bytes); error != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return osError("write", temporary, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return osError("close", temporary, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return osError("rename", temporary, error);
    }
    return {};
}

}  // namespace vesk::pictures
