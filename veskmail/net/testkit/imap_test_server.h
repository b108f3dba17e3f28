#pragma once
// Scripted IMAP servers for tests, for what a real server will not do on
// demand (a BYE greeting, oversized literals, stalls, Gmail's extensions):
// a test's script plays the server's side of each connection, over a
// socket pair or over TLS on a loopback port. Every line a client sent is
// logged. Scripts run on threads of their own; everything is shut down and
// joined on destruction.

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "veskmail/net/stream.h"

namespace vesk::net::testing {

// The server's end of one connection.
class ImapPeer {
public:
    ImapPeer(int fd, SSL *ssl, std::function<void(const std::string &)> log);
    // One line without its CR LF; empty and closed() once the client went away.
    std::string readLine();
    // Exactly count bytes (fewer when the client went away).
    std::string readBytes(std::size_t count);
    void send(std::string_view data);
    bool closed() const { return closed_; }
    // Waits until the client closes its end (or the server is destroyed).
    void waitForClose();

    // Answers commands until the client goes away: reply gets the tag and
    // the command (the line after the tag) and returns the lines to send,
    // CR LF included; an empty reply ends the connection.
    void serve(const std::function<std::string(const std::string &tag, const std::string &command)> &reply);

private:
    bool fill();
    int fd_;
    SSL *ssl_;
    std::function<void(const std::string &)> log_;
    std::string buffer_;
    bool closed_ = false;
};

using ImapScript = std::function<void(ImapPeer &peer, int connection)>;

class ImapTestServer {
public:
    // TLS on a loopback port with that certificate, one script run per connection.
    ImapTestServer(const std::string &certFile, const std::string &keyFile, ImapScript script);
    // No listener: connections are made with pair().
    explicit ImapTestServer(ImapScript script);
    ~ImapTestServer();
    ImapTestServer(const ImapTestServer &) = delete;
    ImapTestServer &operator=(const ImapTestServer &) = delete;

    // A client stream over a fresh socket pair whose other end runs the script.
    std::unique_ptr<Stream> pair();

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }
    // Every line the clients sent, in order, across connections.
    std::vector<std::string> lines() const;
    // The tagged lines with their tags cut off: the commands the clients sent.
    std::vector<std::string> commands() const;
    // Wakes every script blocked in a read: the connections end.
    void hangUpAll();

private:
    void start(int fd, SSL_CTX *tls);
    void acceptLoop();

    ImapScript script_;
    SSL_CTX *context_ = nullptr;
    int port_ = 0;  // before listener_, which writes it
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace vesk::net::testing
