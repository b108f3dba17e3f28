#pragma once
// An mDNS responder for the browse tests: it answers every query by unicast
// to the asker, PTR queries and A queries each with their scripted reply.
// On loopback at a port of its own, or joined to 224.0.0.251 port 5353 on
// loopback (only inside a private network namespace).

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::print::testing {

class FakeResponder {
public:
    FakeResponder(std::string ptrReply, std::string aReply, bool multicast = false);
    ~FakeResponder();

    int port() const { return port_; }
    // "PTR" or "A" for each query received, in order.
    std::vector<std::string> questions() const;

private:
    void serve();

    int fd_ = -1;
    int port_ = 0;
    std::string ptrReply_, aReply_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> questions_;
    std::thread thread_;
};

}  // namespace vesk::print::testing
