#pragma once
// Releases a reader stuck on a FIFO so that a test of "a FIFO is never read"
// ends, and fails, instead of hanging: after a grace period it opens the
// FIFO's writing end and closes it again, over and over, which lets a
// blocked open return and a blocked read see the end. fired() tells the test
// that the code under test was caught waiting.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::testing {

class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path, std::chrono::milliseconds grace = std::chrono::seconds(5))
        : thread_([this, path = std::move(path), grace] { watch(path, grace); })
    {
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    bool fired() const { return fired_; }

private:
    void watch(const std::string &path, std::chrono::milliseconds grace)
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, grace, [this] { return stopped_; }))
            return;
        while (!stopped_) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopped_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Runs call with a watchdog on each FIFO; false when call was caught
// waiting on one of them.
inline bool finishesWithoutWaitingOn(const std::function<void()> &call, const std::vector<std::string> &fifos,
                                     std::chrono::milliseconds grace = std::chrono::seconds(10))
{
    std::list<FifoWatchdog> watchdogs;
    for (const std::string &fifo : fifos)
        watchdogs.emplace_back(fifo, grace);
    call();
    for (const FifoWatchdog &watchdog : watchdogs)
        if (watchdog.fired())
            return false;
    return true;
}

}  // namespace vesk::testing
