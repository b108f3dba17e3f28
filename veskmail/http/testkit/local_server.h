#pragma once
// Loopback HTTP and HTTPS servers for tests of the programs that talk to web
// services: routes are cpp-httplib handlers, the server runs on a thread of
// its own and is stopped and joined when it goes away.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::http::testing {

// Holds handlers back until the test lets them go (at the latest when the
// server is stopped), and tells the test when one is waiting.
class Gate {
public:
    void hold();
    bool waitForHeld(std::chrono::milliseconds timeout);
    void open();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class LocalServer {
public:
    explicit LocalServer(std::unique_ptr<httplib::Server> server);
    ~LocalServer();
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    httplib::Server &routes() { return *server_; }
    int port() const { return port_; }
    std::string url(const std::string &scheme, const std::string &path, const std::string &host = "127.0.0.1") const;

    Gate gate;

private:
    std::unique_ptr<httplib::Server> server_;
    std::promise<void> running_;
    int port_ = 0;
    std::thread thread_;
};

// An HTTPS server with the test kit's server certificate (trusted: signed by
// the test root) or with a self-signed one no client trusts.
std::unique_ptr<LocalServer> httpsServer(bool trusted = true);
std::unique_ptr<LocalServer> httpServer();

}  // namespace vesk::http::testing
