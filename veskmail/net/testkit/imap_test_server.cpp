/*
 * Runs scripted servers in which every connection gets its own thread: an optional TLS handshake,
 * then the script talking through an ImapPeer, then the close of the descriptor. Connections come
 * from the accept loop on a loopback port, over TLS, or from pair(), in plain text over a socket
 * pair, and both ways meet in start(). One mutex guards the line log, the descriptor list and the
 * thread list. Tear-down has a fixed order: stop accepting, shut the sockets down, join the
 * threads.
 */
#include "veskmail/net/testkit/imap_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "veskmail/net/tcp_conn.h"
#include "veskmail/net/testkit/tls_test_server.h"

namespace vesk::net::testing {

ImapPeer::ImapPeer(int fd, SSL *ssl, std::function<void(const std::string &)> log)
    : fd_(fd), ssl_(ssl), log_(std::move(log)) {}

// Appends what one receive delivers, so a line or literal may need several calls. End of stream
// and errors alike set closed_ for good, but bytes already in buffer_ can still be read.
bool ImapPeer::fill() {
    if (closed_) {
        return false;
    }
    char chunk[65536];
    const long count = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (count <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, std::size_t(count));
    return true;
}

// Serves buffered data first, so commands that arrived together come out one per call. With "a1
// NOOP\r\na2" buffered it returns "a1 NOOP" and keeps "a2", which is not returned as a line if the
// client then goes away. A blank line also gives "", so only closed() tells the two apart.
std::string ImapPeer::readLine() {
    std::size_t newline;
    while ((newline = buffer_.find('\n')) == std::string::npos) {
        if (!fill()) {
            return "";
        }
    }
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // Logged before the script can answer, so a client that has seen the reply will find its
    // command in lines().
    log_(line);
    return line;
}

// Shares buffer_ with readLine(), so a literal that arrived along with its command line is not
// lost. These bytes are not logged.
std::string ImapPeer::readBytes(std::size_t count) {
    while (buffer_.size() < count && fill()) {
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, bytes.size());
    return bytes;
}

void ImapPeer::send(std::string_view data) {
    while (!data.empty() && !closed_) {
        const long count = ssl_ ? SSL_write(ssl_, data.data(), int(data.size()))
                                : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (count <= 0) {
            closed_ = true;
            return;
        }
        data.remove_prefix(std::size_t(count));
    }
}

void ImapPeer::waitForClose() {
    while (fill()) {
        buffer_.clear();
    }
}

void ImapPeer::serve(const std::function<std::string(const std::string &, const std::string &)> &reply) {
    while (true) {
        const std::string line = readLine();
        if (closed_) {
            return;
        }
        // "a1 SELECT x" splits into tag "a1" and command "SELECT x"; a line without a space
        // becomes the tag, with an empty command.
        const auto space = line.find(' ');
        const std::string tag = line.substr(0, space);
        const std::string answer = reply(tag, space == std::string::npos ? "" : line.substr(space + 1));
        if (answer.empty()) {
            return;
        }
        send(answer);
    }
}

ImapTestServer::ImapTestServer(ImapScript script) : script_(std::move(script)) {}

ImapTestServer::ImapTestServer(const std::string &certFile, const std::string &keyFile, ImapScript script)
    : script_(std::move(script)), context_(serverContext(certFile, keyFile)),
      listener_(listenOnLoopback(port_)) {
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined before hangUpAll() so that no connection can appear after the sweep; its
// script would stay blocked and the joins below would hang.
ImapTestServer::~ImapTestServer() {
    stopping_ = true;
    if (listener_ >= 0) {
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        close(listener_);
    }
    hangUpAll();
    // The threads are joined without the lock, since each one takes mutex_ to log lines and to
    // finish.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto &thread : threads) {
        thread.join();
    }
    if (context_) {
        SSL_CTX_free(context_);
    }
}

void ImapTestServer::hangUpAll() {
    std::lock_guard lock(mutex_);
    for (int fd : fds_) {
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);
        }
    }
}

void ImapTestServer::start(int fd, SSL_CTX *tls) {
    const int connection = connections_++;
    // Held until both lists are updated, so the new thread cannot look for its descriptor before
    // it is listed.
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    threads_.emplace_back([this, fd, tls, connection] {
        SSL *ssl = nullptr;
        if (tls) {
            ssl = SSL_new(tls);
            SSL_set_fd(ssl, fd);
        }
        if (!ssl || SSL_accept(ssl) == 1) {
            ImapPeer peer(fd, ssl, [this](const std::string &line) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            });
            script_(peer, connection);
            if (ssl) {
                SSL_shutdown(ssl);
            }
        }
        if (ssl) {
            SSL_free(ssl);
        }
        // Closed only here; hangUpAll just shuts the socket down.
        std::lock_guard lock(mutex_);
        shutdown(fd, SHUT_RDWR);
        // Cleared under the same lock as the close: the system may reuse the number at once, and
        // hangUpAll() would then shut down an unrelated socket.
        for (auto &open : fds_) {
            if (open == fd) {
                open = -1;
            }
        }
        close(fd);
    });
}

void ImapTestServer::acceptLoop() {
    while (!stopping_) {
        pollfd wait = {listener_, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) {
            continue;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            start(fd, context_);
        }
    }
}

std::unique_ptr<Stream> ImapTestServer::pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error("no socket pair");
    }
    start(fds[1], nullptr);
    // Only the client's end becomes non-blocking, as TcpConn expects. The script's end must block,
    // because fill() takes a failed receive for a closed connection.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return std::make_unique<TcpConn>(fds[0]);
}

std::vector<std::string> ImapTestServer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Keeps lines whose tag is 'a' followed by digits: "a12 NOOP" gives "NOOP", while "DONE" or "a
// NOOP" is left out.
std::vector<std::string> ImapTestServer::commands() const {
    std::vector<std::string> out;
    for (const auto &line : lines()) {
        const auto space = line.find(' ');
        if (line.size() > 1 && line[0] == 'a' && space != std::string::npos && space > 1 &&
            std::all_of(line.begin() + 1, line.begin() + long(space), [](char c) { return std::isdigit(c); })) {
            out.push_back(line.substr(space + 1));
        }
    }
    return out;
}

}  // namespace vesk::net::testing
