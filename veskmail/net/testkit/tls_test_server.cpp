/*
 * Runs a TLS server with one accept thread and one thread per connection, and supplies the context
 * and listener set-up that other test servers can share. The accept loop records each descriptor
 * in clients_, which lets the destructor wake threads blocked in a read before it joins them.
 */
#include "veskmail/net/testkit/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vesk::net::testing {

// The caller owns the returned context. The key is loaded after the certificate, so OpenSSL also
// rejects a key that does not match it.
SSL_CTX *serverContext(const std::string &certFile, const std::string &keyFile) {
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("test server certificate not loadable");
    }
    return context;
}

// The port in the address stays 0, which makes the system pick a free one; getsockname() then
// reads back which it was.
int listenOnLoopback(int &port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
        close(listener);
        throw std::runtime_error("test server cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

TlsTestServer::TlsTestServer(const std::string &certFile, const std::string &keyFile, Mode mode)
    : mode_(mode), context_(serverContext(certFile, keyFile)), listener_(listenOnLoopback(port_)) {
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Joining the acceptor first means that clients_ and threads_ no longer grow, so the sweep reaches
// every connection.
TlsTestServer::~TlsTestServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clients_) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    // No lock here: serve() needs mutex_ to finish, and joining while holding it would deadlock.
    for (auto &thread : threads_) {
        thread.join();
    }
    close(listener_);
    SSL_CTX_free(context_);
}

void TlsTestServer::acceptLoop() {
    while (!stopping_) {
        pollfd wait = {listener_, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) {
            continue;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Covers both lists, so serve() cannot reach its clean-up before its descriptor is
        // recorded.
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void TlsTestServer::serve(int fd) {
    SSL *ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        ++handshakes_;
        char buffer[4096];
        // Ends when the client goes away or the destructor shuts the socket.
        while (!stopping_) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            // In Silent mode the data is read and dropped, so the client's writes go through but
            // no answer comes.
            if (mode_ == Mode::Echo && SSL_write(ssl, buffer, count) <= 0) {
                break;
            }
        }
    }
    SSL_free(ssl);
    std::lock_guard lock(mutex_);
    // The descriptor is closed here only; the destructor just shuts it down.
    for (auto &client : clients_) {
        // Once the slot holds -1, the destructor's shutdown() on it merely fails instead of
        // hitting a reused descriptor number.
        if (client == fd) {
            client = -1;
        }
    }
    close(fd);
}

}  // namespace vesk::net::testing
