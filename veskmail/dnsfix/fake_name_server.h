#pragma once
// A name server on a loopback port for tests: it answers A and MX questions
// from a table, stays silent, refuses by its reply code, or tells clients to
// retry over TCP and then hangs up on them. It counts what it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::dnsfix::testing {

class FakeNameServer {
public:
    enum class Mode { Answer, Silent, RefuseCode, TruncateThenHangUp };

    explicit FakeNameServer(Mode mode);
    ~FakeNameServer();
    FakeNameServer(const FakeNameServer &) = delete;
    FakeNameServer &operator=(const FakeNameServer &) = delete;

    // "127.0.0.1:<port>"
    std::string address() const;
    void addA(const std::string &name, const std::string &ipv4);
    void addMx(const std::string &name, std::uint16_t preference, const std::string &host);

    int udpQueries() const { return udpQueries_; }
    // Waits until at least count queries arrived over UDP; false on time-out.
    bool waitForUdpQueries(int count, std::chrono::milliseconds timeout);
    int tcpConnections() const { return tcpConnections_; }

private:
    void serve();
    std::string answer(const std::string &query);

    Mode mode_;
    int udp_ = -1;
    int tcp_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> udpQueries_{0};
    std::atomic<int> tcpConnections_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, std::vector<std::string>> a_;
    std::map<std::string, std::vector<std::pair<std::uint16_t, std::string>>> mx_;
    std::thread thread_;
};

}  // namespace vesk::dnsfix::testing
