/*
 * Brings the package named by a notice into the work folder and returns its path once its SHA-256
 * matches. A file already there with the right hash is used without a request. Otherwise the body
 * is hashed while it is written to a .part file, which is renamed after the size and hash tests,
 * so a half-finished download doesn't appear under the final name.
 */
#include "veskmail/cmd/vesk-update/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "veskmail/base/fd_io.h"
#include "veskmail/cmd/vesk-update/folders.h"
#include "veskmail/cmd/vesk-update/notice.h"

namespace vesk::update {

using base::Error;
using base::Result;
using signedupdate::Update;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
    void add(std::string_view data) { EVP_DigestUpdate(context_.get(), data.data(), data.size()); }
    // Ends the digest, so call it once per object and add nothing afterwards. It gives 64
    // lower-case digits, and the callers compare text, so a notice with upper-case digits would
    // not match.
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        std::string out;
        for (unsigned int i = 0; i < length; ++i)
            out += fmt::format("{:02x}", digest[i]);
        return out;
    }

private:
    struct Deleter {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> context_;
};

std::string packagePath(const Settings &settings, const Update &notice) {
    return settings.workDir + "/" + notice.File;
}

// The SHA-256 of a regular file, or empty when it cannot be read whole.
std::string hashOfFile(const std::string &path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
    // turns away what isn't a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info {};
    Sha256 hash;
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[64 * 1024];
    while (whole) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file. A negative count is a read error and makes the result
            // empty, not the hash of the part read so far.
            whole = n == 0;
            break;
        }
        hash.add(std::string_view(buffer, std::size_t(n)));
    }
    ::close(fd);
    return whole ? hash.hex() : std::string();
}

// Three times the package (download, unpacked, kept copy) and some room.
std::int64_t neededBytes(const Update &notice) {
    // Worked out in 128 bits, since three times a very large size would overflow 64 bits. A
    // package of 100 MiB needs 3 × 100 + 50 = 350 MiB.
    const auto need = static_cast<__int128>(notice.Size) * 3 + 50 * kMiB;
    return need > INT64_MAX ? INT64_MAX : std::int64_t(need);
}

}  // namespace

std::string downloaded(const Settings &settings, const Update &notice) {
    const auto path = packagePath(settings, notice);
    const auto hash = hashOfFile(path);
    return !hash.empty() && hash == notice.SHA256 ? path : std::string();
}

Result<std::string> download(const Settings &settings, const Update &notice) {
    if (auto found = downloaded(settings, notice); !found.empty())
        return found;
    if (auto made = makeFolders(settings.workDir, 0700); !made)
        return std::move(made).error();
    struct statvfs space {};
    // If statvfs fails, the space test is skipped and the download goes on.
    if (::statvfs(settings.workDir.c_str(), &space) == 0) {
        const auto free = static_cast<__int128>(space.f_bavail) * space.f_frsize;
        if (free < neededBytes(notice))
            return Error::user(
                fmt::format("not enough free space: the update needs about {} MB", neededBytes(notice) / kMiB));
    }

    const auto path = packagePath(settings, notice);
    const auto part = path + ".part";
    // What an earlier try left in the part file is truncated, and a symbolic link under that name
    // makes the open fail.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::other("open " + part + ": " + std::strerror(errno));
    // One byte past the size is enough to know the body is too long.
    const auto limit = static_cast<__int128>(notice.Size) + 1;
    __int128 count = 0;
    bool writeFailed = false;
    Sha256 hash;
    auto fetched = get(settings, settings.baseUrl + "/v1/update/files/" + notice.File, [&](std::string_view piece) {
        // With a size of 10 the limit is 11: after 8 bytes, a piece of 6 is cut to 3, count
        // reaches 11 and the callback returns false.
        if (count + __int128(piece.size()) > limit)
            piece = piece.substr(0, std::size_t(limit > count ? limit - count : 0));
        hash.add(piece);
        count += __int128(piece.size());
        if (base::writeAll(fd, piece) != 0) {
            writeFailed = true;
            return false;
        }
        return count < limit;
    });
    // Closed before the outcome is judged, since close can report a write that failed late.
    const bool closed = ::close(fd) == 0;
    // A User error keeps its own message; other failures get the general one below.
    if (!fetched && fetched.error().kind() == base::ErrorKind::User) {
        (void)::unlink(part.c_str());
        return std::move(fetched).error();
    }
    if (!fetched || writeFailed || !closed) {
        (void)::unlink(part.c_str());
        return Error::user("the download stopped; try again");
    }
    if (count != notice.Size || hash.hex() != notice.SHA256) {
        (void)::unlink(part.c_str());
        return Error::user("the downloaded file doesn't match the update notice; not installing it");
    }
    // Both names lie in the same folder, so the rename replaces a file with the wrong hash in one
    // step.
    if (std::rename(part.c_str(), path.c_str()) != 0)
        return Error::other("rename " + part + ": " + std::strerror(errno));
    return path;
}

}  // namespace vesk::update
