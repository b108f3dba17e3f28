/*
 * Fills a temporary sibling of the target, syncs it and renames it over the target. A step that
 * fails after the sibling exists goes through discard, which removes it, so the target keeps its
 * old content until the rename succeeds. The order matters: renaming before the fsync could leave
 * the target's name on bytes that never reached the disk.
 */
#include "newsleaf/base/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "newsleaf/base/unique_fd.h"

namespace newsleaf {
namespace {

using vesk::base::Error;

std::atomic<unsigned long> written{0};

// Reads errno, so it must run before another system call can change it; as an argument of discard
// it is evaluated before the unlink.
Error failure(const char *what, const std::string &path)
{
    return Error::other(fmt::format("Could not {} {}: {}.", what, path, std::strerror(errno)));
}

}  // namespace

vesk::base::Result<void> writeFileAtomically(const std::string &path, std::string_view bytes, mode_t mode)
{
    const std::string temporary = fmt::format("{}.{}-{}.tmp", path, ::getpid(), written.fetch_add(1));
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.valid())
        return failure("create", temporary);
    const auto discard = [&](Error error) {
        ::unlink(temporary.c_str());
        return error;
    };
    // The umask can take bits away from the mode given to open; fchmod sets exactly the mode asked
    // for.
    if (::fchmod(fd.get(), mode) != 0)
        return discard(failure("set the mode of", temporary));
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard(failure("write", temporary));
        // A write may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0)
        return discard(failure("flush", temporary));
    // release hands the descriptor over, so UniqueFd does not close it a second time.
    if (::close(fd.release()) != 0)
        return discard(failure("close", temporary));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return discard(failure("rename over", path));
    return {};
}

}  // namespace newsleaf
