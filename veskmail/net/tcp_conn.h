#pragma once
// A TCP connection on a non-blocking socket: every wait is a poll bounded by
// the deadline and woken by shutdown().

#include <atomic>
#include <memory>

#include "veskmail/net/stream.h"

namespace vesk::net {

class TcpConn : public Stream {
public:
    // Takes ownership of a connected (or connecting) non-blocking socket.
    explicit TcpConn(int fd);
    ~TcpConn() override;
    TcpConn(const TcpConn &) = delete;
    TcpConn &operator=(const TcpConn &) = delete;

    base::Result<std::size_t> read(void *buffer, std::size_t size) override;
    base::Result<void> write(std::string_view data) override;
    void setReadDeadline(Deadline deadline) override { readDeadline_ = deadline; }
    void setWriteDeadline(Deadline deadline) override { writeDeadline_ = deadline; }
    void shutdown() override;
    void close() override;
    std::string localAddress() const override;
    std::string remoteAddress() const override;

    Deadline readDeadline() const { return readDeadline_; }
    Deadline writeDeadline() const { return writeDeadline_; }
    int fd() const { return fd_; }
    bool isShutDown() const { return shutDown_; }

    // Waits until the socket is ready for events (POLLIN, POLLOUT); an
    // "i/o timeout" error at the deadline, a closed-connection error after
    // shutdown(). what names the operation in error texts ("read", "write").
    base::Result<void> wait(short events, Deadline deadline, const char *what);
    // "read tcp <local>-><remote>"
    std::string describe(const char *what) const;
    base::Error closedError(const char *what) const;

private:
    int fd_;
    int wake_;
    std::atomic<bool> shutDown_{false};
    Deadline readDeadline_;
    Deadline writeDeadline_;
};

}  // namespace vesk::net
