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

std::unique_ptr<BridgeConnection> BridgeConnection::open(const Paths &paths, QSize panel)
{
    const std::size_t bytes = swtfb::framebufferBytes(std::uint32_t(panel.width()), std::uint32_t(panel.height()));
    void *memory = MAP_FAILED;
    {
        const UniqueFd file(::open(paths.framebuffer.c_str(), O_RDWR | O_CLOEXEC));
        struct stat info {};
        if (file.valid() && ::fstat(file.get(), &info) == 0 && info.st_size >= off_t(bytes))
            memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    }
    if (memory == MAP_FAILED)
        return nullptr;

    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool fits = paths.socket.size() < sizeof address.sun_path;
    if (fits)
        std::memcpy(address.sun_path, paths.socket.c_str(), paths.socket.size() + 1);
    if (!socket.valid() || !fits
        || ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::munmap(memory, bytes);
        return nullptr;
    }
    return std::unique_ptr<BridgeConnection>(
        new BridgeConnection(std::move(socket), static_cast<std::uint16_t *>(memory), bytes));
}

BridgeConnection::BridgeConnection(UniqueFd socket, std::uint16_t *pixels, std::size_t bytes)
    : socket_(std::move(socket)), pixels_(pixels), bytes_(bytes)
{
}

BridgeConnection::~BridgeConnection()
{
    ::munmap(pixels_, bytes_);
}

bool BridgeConnection::lost() const
{
    pollfd entry{socket_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLERR | POLLHUP))
        return true;
    char byte;
    return (entry.revents & POLLIN) && ::recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool BridgeConnection::send(const swtfb::SwtfbUpdate &update)
{
    const swtfb::RequestBytes bytes = swtfb::encodeUpdate(update);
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
