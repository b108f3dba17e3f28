#pragma once
// A line sink that keeps what it is given, for tests of requests.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"

namespace vesk::mail {

class CapturingSink : public base::LineSink {
public:
    bool writeLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
        // A request's last act is offering its done line, kept or not.
        if (line.rfind("{\"done\":", 0) == 0) {
            ++doneOffered_;
            changed_.notify_all();
        }
        if (closed_)
            return false;
        lines_.emplace_back(line);
        return true;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits until count done lines were offered, also after close(); false on time-out.
    bool waitForDoneLines(int count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return doneOffered_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    int doneOffered_ = 0;
    bool closed_ = false;
};

}  // namespace vesk::mail
