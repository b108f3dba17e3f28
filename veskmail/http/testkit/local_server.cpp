#include "veskmail/http/testkit/local_server.h"

#include <gtest/gtest.h>

#include "veskmail/net/testkit/test_pki.h"

namespace vesk::http::testing {

using namespace std::chrono_literals;

void Gate::hold() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, 30s, [&] { return open_; });
}

bool Gate::waitForHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

LocalServer::LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    // stop() before the loop runs would be lost. The server makes its task
    // queue once it counts as running, so that is the moment to wait for.
    server_->new_task_queue = [this] {
        running_.set_value();
        return new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    };
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    if (running_.get_future().wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the local server did not start";
    }
}

LocalServer::~LocalServer() {
    gate.open();
    server_->stop();
    thread_.join();
}

std::string LocalServer::url(const std::string &scheme, const std::string &path, const std::string &host) const {
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

std::unique_ptr<LocalServer> httpsServer(bool trusted) {
    const auto &pki = net::testing::testPki();
    const auto &cert = trusted ? pki.serverCert : pki.otherCert;
    const auto &key = trusted ? pki.serverKey : pki.otherKey;
    return std::make_unique<LocalServer>(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
}

std::unique_ptr<LocalServer> httpServer() {
    return std::make_unique<LocalServer>(std::make_unique<httplib::Server>());
}

}  // namespace vesk::http::testing
