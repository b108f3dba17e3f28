/*
 * A TCP connection with deadlines that another thread can break off. read() and write() try the
 * system call first and go to wait() only when it would block, so the socket handed in must be
 * non-blocking. wait() polls the socket together with the event descriptor wake_, through which
 * shutdown() rouses a waiting thread. shutdown() leaves the socket descriptor open; close()
 * releases it.
 */
#include "veskmail/net/tcp_conn.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "veskmail/netaddr/address.h"

namespace vesk::net {
namespace {

using base::Error;

std::string addressText(const sockaddr_storage &address) {
    const auto ip = netaddr::ipFromSockaddr(reinterpret_cast<const sockaddr *>(&address));
    if (!ip) {
        return "?";
    }
    const auto port = address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in &>(address).sin_port
                                                   : reinterpret_cast<const sockaddr_in6 &>(address).sin6_port;
    // The port is stored in network byte order and has to be converted for display.
    return netaddr::joinHostPort(ip->text(), std::to_string(ntohs(port)));
}

}  // namespace

TcpConn::TcpConn(int fd) : fd_(fd), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TcpConn::~TcpConn() {
    close();
    // wake_ outlives close(), so a shutdown() after it still has its own descriptor to write to.
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void TcpConn::shutdown() {
    // The flag is set before the socket is shut down, so that a read ending with 0 bytes because
    // of it finds the flag set and does not report a normal end of stream.
    shutDown_ = true;
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
    // An eventfd takes an eight-byte count. Nothing here reads it back, so it stays readable and
    // later waits end at once too.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void TcpConn::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's, do nothing; the old number might by then
        // belong to another file.
        fd_ = -1;
    }
}

std::string TcpConn::localAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0 ? addressText(address) : "?";
}

std::string TcpConn::remoteAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getpeername(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0 ? addressText(address) : "?";
}

std::string TcpConn::describe(const char *what) const {
    return fmt::format("{} tcp {}->{}", what, localAddress(), remoteAddress());
}

Error TcpConn::closedError(const char *what) const {
    return Error::other(std::string(what) + " tcp: use of closed network connection");
}

base::Result<void> TcpConn::wait(short events, Deadline deadline, const char *what) {
    while (true) {
        if (shutDown_ || fd_ < 0) {
            return closedError(what);
        }
        int timeout = -1;
        if (deadline) {
            // Rounded up, so that 0.3 ms left means a wait of 1 ms and not an early time-out.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                return Error::timeout(describe(what) + ": i/o timeout");
            }
            // One poll lasts an hour at most, which keeps the value within an int. For a later
            // deadline the loop works out the rest and polls again.
            timeout = int(std::min<long long>(left.count(), 3600000));
        }
        pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return Error::other(describe(what) + ": " + std::strerror(errno));
        }
        // Checked before the socket, so a shutdown wins even if data is ready as well.
        if (fds[1].revents) {
            return closedError(what);
        }
        // Errors and hang-ups count as ready too; the caller's next system call reports them.
        // After a time-out or an interrupting signal nothing is set, and the loop checks the
        // deadline again.
        if (ready > 0 && fds[0].revents) {
            return {};
        }
    }
}

base::Result<std::size_t> TcpConn::read(void *buffer, std::size_t size) {
    while (true) {
        if (shutDown_ || fd_ < 0) {
            return closedError("read");
        }
        const auto count = recv(fd_, buffer, size, 0);
        if (count >= 0) {
            // After shutdown() the kernel reports end of stream; the owner
            // must see that its connection was broken off instead.
            if (count == 0 && shutDown_) {
                return closedError("read");
            }
            return std::size_t(count);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return Error::other(describe("read") + ": " + std::strerror(errno));
        }
        if (auto ready = wait(POLLIN, readDeadline_, "read"); !ready) {
            return ready.error();
        }
    }
}

base::Result<void> TcpConn::write(std::string_view data) {
    while (!data.empty()) {
        if (shutDown_ || fd_ < 0) {
            return closedError("write");
        }
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error instead of
        // a SIGPIPE, which by default ends the process.
        const auto count = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (count > 0) {
            // send may take only a part: of 1000 bytes with 600 accepted, the last 400 go into the
            // next round. After an error some of the data may therefore already be sent.
            data.remove_prefix(std::size_t(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Error::other(describe("write") + ": " + std::strerror(errno));
        }
        if (auto ready = wait(POLLOUT, writeDeadline_, "write"); !ready) {
            return ready.error();
        }
    }
    return {};
}

}  // namespace vesk::net
