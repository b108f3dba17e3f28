#pragma once
// The viewer set, each viewer's bounded packet queue and resync flag, and
// the shared picture, all under the one viewers lock.

#include "veskmail/cmd/vesk-share/frame.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::share {

using Packet = std::shared_ptr<const std::string>;

class Viewer {
public:
    explicit Viewer(size_t capacity) : capacity_(capacity) {}
    // Waits up to timeout for a packet; nothing on time-out.
    std::optional<Packet> next(std::chrono::milliseconds timeout);

private:
    friend class Viewers;
    bool offer(const Packet &p);
    void drain();

    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Packet> queue_;
    bool resync_ = true;  // read and written under the viewers lock
};

class Viewers {
public:
    // countChanged is called with the new count while the lock is held, so
    // counts are reported in order.
    Viewers(Geometry g, std::function<void(size_t)> countChanged, size_t capacity = 512)
        : g_(g), countChanged_(std::move(countChanged)), capacity_(capacity) {}

    std::shared_ptr<Viewer> join();
    void leave(const std::shared_ptr<Viewer> &v);
    size_t count();

    // Under the lock: clears resync, empties the queue and encodes the shared
    // picture as one whole-screen packet (nothing without a picture yet).
    std::optional<Packet> wholeFrame(Viewer &v);
    bool needsResync(Viewer &v);

    // Replaces the shared picture and offers each packet to every viewer
    // without waiting; a refused offer marks that viewer for a resync.
    void publish(const std::vector<uint8_t> &frame, const std::vector<Packet> &packets);
    std::optional<std::vector<uint8_t>> picture();

    const Geometry &geometry() const { return g_; }

private:
    Geometry g_;
    std::function<void(size_t)> countChanged_;
    size_t capacity_;
    std::mutex mutex_;
    std::set<std::shared_ptr<Viewer>> set_;
    std::optional<std::vector<uint8_t>> picture_;
};

}  // namespace vesk::share
