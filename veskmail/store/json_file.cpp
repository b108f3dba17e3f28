#include "veskmail/store/json_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "veskmail/base/fd_io.h"
#include "veskmail/base/regular_file.h"

namespace vesk::store {

using base::Error;
using base::Result;

namespace {

Error osError(const std::string &op, const std::string &path, int err) {
    return Error::other(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// Two writers of one file would share its ".tmp" name (two syncs of one
// account both refresh boxes.json outside every lock). A fixed set of
// locks chosen by the path's hash lets them take turns without a table that
// grows; paths that share a lock merely wait for each other.
std::mutex &pathLock(const std::string &path) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(path) % locks.size()];
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

Result<void> writeAll(int fd, const std::string &content, const std::string &path) {
    if (int err = base::writeAll(fd, content))
        return osError("write", path, err);
    return {};
}

std::string parentOf(const std::string &path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<void> makeFolders(const std::string &path) {
    if (path.empty())
        return {};
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return Error::other("mkdir " + path + ": not a folder");
    }
    std::string parent = parentOf(path);
    if (parent != path) {
        if (auto made = makeFolders(parent); !made)
            return made;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return osError("mkdir", path, errno);
    return {};
}

Result<std::string> readStoreFile(const std::string &path) { return base::readRegularFile(path, kMaxFileBytes); }

Result<base::Json> readJSON(const std::string &path) {
    auto content = readStoreFile(path);
    if (!content)
        return content.error();
    auto parsed = base::parseJson(*content);
    if (!parsed)
        return parsed.error().wrap(path);
    return parsed;
}

Result<void> replaceFile(const std::string &path, const std::string &content, mode_t mode) {
    (void)makeFolders(parentOf(path));  // a failure here surfaces as the open's error below

    std::lock_guard lock(pathLock(path));
    const std::string tmp = path + ".tmp";
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return osError("open", tmp, errno);
    auto fail = [&](Error e) {
        ::unlink(tmp.c_str());
        return e;
    };
    // The mode is set again because a stale ".tmp" keeps the mode it had and
    // the umask may have taken bits from a new one.
    if (::fchmod(fd.get(), mode) != 0)
        return fail(osError("chmod", tmp, errno));
    if (auto written = writeAll(fd.get(), content, tmp); !written)
        return fail(written.error());
    // Without the flush, a power loss soon after the rename can leave an
    // empty file on a file system with delayed allocation.
    if (::fsync(fd.get()) != 0)
        return fail(osError("fsync", tmp, errno));
    if (::close(fd.release()) != 0)
        return fail(osError("close", tmp, errno));
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail(osError("rename", tmp, errno));
    return {};
}

Result<void> writeJSON(const std::string &path, const base::Json &value, mode_t mode) {
    auto encoded = base::encodeIndented(value);
    if (!encoded)
        return encoded.error();
    return replaceFile(path, *encoded, mode);
}

}  // namespace vesk::store
