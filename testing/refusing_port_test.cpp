// A held loopback port refuses every connection and cannot be taken by
// anyone else while it is held.
#include "testing/refusing_port.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using vesk::testing::RefusingPort;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    return address;
}

// The error a client sees when it talks to the port: a refused connection
// for TCP; for UDP the kernel's "port unreachable", reported on the receive.
int clientError(RefusingPort::Kind kind, int port)
{
    const int fd = ::socket(AF_INET, kind == RefusingPort::Kind::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    const sockaddr_in address = loopback(port);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = errno;
    } else if (::send(fd, "q", 1, 0) != 1) {
        error = errno;
    } else {
        pollfd wait{fd, POLLIN, 0};
        char byte;
        if (::poll(&wait, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) < 0)
            error = errno;
    }
    ::close(fd);
    return error;
}

int bindError(RefusingPort::Kind kind, int port)
{
    const int fd = ::socket(AF_INET, kind == RefusingPort::Kind::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(port);
    const int error = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST(RefusingPort, RefusesAndStaysTaken)
{
    for (const auto kind : {RefusingPort::Kind::Tcp, RefusingPort::Kind::Udp}) {
        const char *name = kind == RefusingPort::Kind::Tcp ? "tcp" : "udp";
        const RefusingPort port(kind);
        EXPECT_EQ(port.address(), "127.0.0.1:" + std::to_string(port.port())) << name;
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(clientError(kind, port.port()), ECONNREFUSED) << name << " attempt " << attempt;
        EXPECT_EQ(bindError(kind, port.port()), EADDRINUSE) << name;
    }
}

}  // namespace
