/*
 * Plays a client of the refresh socket with plain blocking calls. The constructor connects,
 * requests are encoded and sent as raw bytes, and replies are read one byte at a time behind poll.
 * Failures show only in connected() and the return values, so a test must check them.
 */
#include "bridge/testing/swtfb_test_client.h"

#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace vesk::testing {

SwtfbTestClient::SwtfbTestClient(const std::string &socketPath)
    : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero; a longer one leaves the client unconnected.
    if (socketPath.size() >= sizeof address.sun_path)
        return;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    connected_ = ::connect(socket_.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

bool SwtfbTestClient::sendBytes(const unsigned char *data, std::size_t size)
{
    return ::send(socket_.get(), data, size, MSG_NOSIGNAL) == ssize_t(size);
}

bool SwtfbTestClient::sendRequest(const swtfb::SwtfbUpdate &update)
{
    const auto bytes = swtfb::encodeUpdate(update);
    return sendBytes(bytes.data(), bytes.size());
}

std::string SwtfbTestClient::receive(std::size_t max, int timeoutMs, bool *closed)
{
    std::string got;
    while (got.size() < max) {
        pollfd entry{socket_.get(), POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            break;
        char byte;
        // An end of stream and an error both count as closed, while a timeout above leaves closed
        // untouched.
        if (::recv(socket_.get(), &byte, 1, 0) <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        got.push_back(byte);
    }
    return got;
}

}  // namespace vesk::testing
