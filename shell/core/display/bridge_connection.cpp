/*
 * Opens and uses one link to the display bridge: a shared framebuffer mapped into memory and a
 * stream socket for refresh requests. The file's size is checked before it is mapped, and the
 * socket is connected only after that, so a caller never gets half a link. Callers write pixels
 * into the mapping and then send a request that says which part to show. The two health checks are
 * separate: one looks at the file's size, the other at the socket. Nothing here retries or
 * reconnects.
 */
#include "shell/core/display/bridge_connection.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connects without blocking: a bridge that does not accept, with its listen
// queue full, refuses at once instead of holding the caller for minutes, so
// the caller's own time limit holds. The connected socket blocks again, as
// its sends expect.
bool connectAtOnce(int socket, const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a path exactly as long as the array is
    // refused rather than cut short.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    return ::fcntl(socket, F_SETFL, flags) == 0;
}

// Only a regular file has a size that says how far a mapping may be written.
bool holds(int file, std::size_t bytes)
{
    struct stat info {};
    return ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= off_t(bytes);
}

}  // namespace

std::unique_ptr<BridgeConnection> BridgeConnection::open(const Paths &paths, QSize panel)
{
    const std::size_t bytes = swtfb::framebufferBytes(std::uint32_t(panel.width()), std::uint32_t(panel.height()));
    UniqueFd file(::open(paths.framebuffer.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.valid() || !holds(file.get(), bytes))
        return nullptr;
    void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (memory == MAP_FAILED)
        return nullptr;

    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // No object owns the mapping yet, so it is released by hand; the two descriptors close
    // themselves.
    if (!socket.valid() || !connectAtOnce(socket.get(), paths.socket)) {
        ::munmap(memory, bytes);
        return nullptr;
    }
    return std::unique_ptr<BridgeConnection>(
        new BridgeConnection(std::move(file), std::move(socket), static_cast<std::uint16_t *>(memory), bytes));
}

BridgeConnection::BridgeConnection(UniqueFd file, UniqueFd socket, std::uint16_t *pixels, std::size_t bytes)
    : file_(std::move(file)), socket_(std::move(socket)), pixels_(pixels), bytes_(bytes)
{
}

BridgeConnection::~BridgeConnection()
{
    ::munmap(pixels_, bytes_);
}

bool BridgeConnection::framebufferWhole() const
{
    return holds(file_.get(), bytes_);
}

bool BridgeConnection::lost() const
{
    pollfd entry{socket_.get(), POLLIN, 0};
    // Nothing to report and a failed poll both count as still connected.
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLERR | POLLHUP))
        return true;
    char byte;
    // A readable stream that yields zero bytes has been closed by the other end. Peeking leaves a
    // waiting acknowledgement in place.
    return (entry.revents & POLLIN) && ::recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool BridgeConnection::send(const swtfb::SwtfbUpdate &update)
{
    const swtfb::RequestBytes bytes = swtfb::encodeUpdate(update);
    // Without MSG_NOSIGNAL a closed bridge would raise SIGPIPE and end the process instead of
    // returning an error.
    return ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

void BridgeConnection::waitForAck(int timeoutMs)
{
    pollfd entry{socket_.get(), POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    // A missing acknowledgement only means the bridge is slow; a closed
    // connection is found by the liveness check.
    if (ready > 0 && (entry.revents & POLLIN)) {
        char byte;
        [[maybe_unused]] const ssize_t got = ::recv(socket_.get(), &byte, 1, MSG_DONTWAIT);
    }
}
