#include "testing/refusing_port.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::testing {

RefusingPort::RefusingPort(Kind kind)
{
    fd_ = ::socket(AF_INET, (kind == Kind::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                       && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    const bool ready = bound
                       && (kind == Kind::Tcp
                           || ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    if (!ready) {
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot hold a loopback port: " + reason);
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(fd_);
}

std::string RefusingPort::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

}  // namespace vesk::testing
