#pragma once
// A line sink that keeps what it is given, for tests of requests.

#include <mutex>
#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"

namespace vesk::mail {

class CapturingSink : public base::LineSink {
public:
    bool writeLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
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

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

}  // namespace vesk::mail
