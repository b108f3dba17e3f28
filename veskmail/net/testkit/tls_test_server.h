#pragma once
// A TLS server on a loopback port for tests: after the handshake it either
// echoes what it reads or reads and never answers. Connections run on
// threads of their own; everything is shut down and joined on destruction.

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::net::testing {

// What every TLS test server starts from: a context with the given
// certificate and key, and a socket listening on a free loopback port
// (written to port). Both throw when the set-up fails.
SSL_CTX *serverContext(const std::string &certFile, const std::string &keyFile);
int listenOnLoopback(int &port);

class TlsTestServer {
public:
    enum class Mode { Echo, Silent };

    TlsTestServer(const std::string &certFile, const std::string &keyFile, Mode mode);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer &) = delete;
    TlsTestServer &operator=(const TlsTestServer &) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int handshakes() const { return handshakes_; }

private:
    void acceptLoop();
    void serve(int fd);

    Mode mode_;
    SSL_CTX *context_ = nullptr;
    int port_ = 0;  // before listener_, which writes it
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace vesk::net::testing
