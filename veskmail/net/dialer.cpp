/*
 * Opens TCP connections, with TLS on top if wanted. dial() splits the address, looks up the host
 * and tries the resulting IP addresses in turn through connectTo(), which starts a non-blocking
 * connect and waits for it; dialTls() runs dial() and then the handshake on the same time budget.
 * A canceled context breaks off a pending connect by shutting the connection down from its hook.
 */
#include "veskmail/net/dialer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "veskmail/dnsfix/resolver.h"
#include "veskmail/netaddr/address.h"

namespace vesk::net {
namespace {

using base::Error;

Error dialError(const std::string &address, std::string_view reason) {
    return Error::other(fmt::format("dial tcp {}: {}", address, reason));
}

void keepAlive(int fd, std::chrono::milliseconds interval) {
    const int on = 1;
    // The socket options take whole seconds and at least one: 1500 ms becomes 1, and so does 200
    // ms.
    const int seconds = int(std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(interval).count()));
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

base::Result<std::unique_ptr<TcpConn>> connectTo(const base::Context &context, const netaddr::IpAddress &ip,
                                                 std::uint16_t port, Deadline deadline, const std::string &shown) {
    socklen_t length = 0;
    const auto address = ip.sockaddrFor(port, &length);
    if (!address) {
        return dialError(shown, "unknown network interface " + ip.zone);
    }
    const int fd = socket(ip.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return dialError(shown, std::strerror(errno));
    }
    // From here conn owns the descriptor, and each early return closes it.
    auto conn = std::make_unique<TcpConn>(fd);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&*address), length) == 0) {
        return conn;
    }
    if (errno != EINPROGRESS) {
        return dialError(shown, std::strerror(errno));
    }
    auto hook = context.onDone([raw = conn.get()] { raw->shutdown(); });
    auto ready = conn->wait(POLLOUT, deadline, "dial");
    // The hook holds a raw pointer to the connection, so it is released before conn can be
    // returned or destroyed.
    hook.release();
    // Asked before the result of the wait, because a cancellation shows up there only as a closed
    // connection; the caller gets the real reason.
    if (auto why = context.err()) {
        return *why;
    }
    if (!ready) {
        if (ready.error().kind() == base::ErrorKind::Timeout) {
            // The message is built anew with the address being dialed, as a socket that is not yet
            // connected has no peer address to show.
            return Error::timeout("dial tcp " + shown + ": i/o timeout");
        }
        return ready.error();
    }
    // Becoming writable only means that the connect has finished. Whether it succeeded is told by
    // SO_ERROR.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        return dialError(shown, std::strerror(error));
    }
    return conn;
}

}  // namespace

base::Result<std::unique_ptr<TcpConn>> dial(const base::Context &context, const Dialer &dialer,
                                            const std::string &address) {
    const auto split = netaddr::splitHostPort(address);
    const auto port = split ? netaddr::parsePort(split->port) : std::nullopt;
    if (!split || !port) {
        return dialError(address, "address is not host:port");
    }
    if (auto why = context.err()) {
        return *why;
    }
    // One deadline covers all addresses, and it starts before the lookup. With 10 s, a lookup of 1
    // s and a first address that fails after 6 s, the second has 3 s left.
    Deadline deadline;
    if (dialer.timeout.count() > 0) {
        deadline = Clock::now() + dialer.timeout;
    }
    auto addresses = dnsfix::resolver()->lookupHost(context, split->host);
    if (!addresses) {
        return addresses.error().wrap("dial tcp " + address);
    }
    std::optional<Error> first;
    for (const auto &ip : *addresses) {
        auto conn = connectTo(context, ip, *port, deadline, netaddr::joinHostPort(ip.text(), split->port));
        if (conn) {
            if (dialer.keepAlive.count() > 0) {
                keepAlive((*conn)->fd(), dialer.keepAlive);
            }
            return conn;
        }
        // Further addresses are pointless once the context is done or the shared deadline has
        // passed.
        if (context.done() || conn.error().kind() == base::ErrorKind::Timeout) {
            return conn.error();
        }
        if (!first) {
            first = conn.error();
        }
    }
    return first.value_or(dialError(address, "no addresses"));
}

base::Result<std::unique_ptr<TlsStream>> dialTls(const base::Context &context, const Dialer &dialer,
                                                 const std::string &address, TlsConfig config) {
    // Taken before dial() so that connecting and handshake share one time-out instead of getting
    // one each.
    const auto started = Clock::now();
    auto conn = dial(context, dialer, address);
    if (!conn) {
        return conn.error();
    }
    if (config.serverName.empty()) {
        // The split cannot fail here, since dial() has already accepted the same address.
        config.serverName = netaddr::splitHostPort(address)->host;
    }
    if (dialer.timeout.count() > 0) {
        (*conn)->setDeadline(started + dialer.timeout);
    }
    auto stream = TlsStream::handshake(context, std::move(*conn), config, address);
    // The time-out is meant for the set-up only; left in place, the deadline would end later reads
    // and writes.
    if (stream) {
        (*stream)->setDeadline(std::nullopt);
    }
    return stream;
}

}  // namespace vesk::net
