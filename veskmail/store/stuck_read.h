#pragma once
// For tests of readers that must not wait on a FIFO: the call runs on a
// thread of its own, and when it is still running at the time-out, each FIFO
// is opened for writing and closed again, which lets a reader stuck opening
// or reading it go on. The test then fails instead of hanging.

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesk::store::testing {

inline bool finishesInTime(const std::function<void()> &call, const std::vector<std::string> &fifos,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::packaged_task<void()> task(call);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    const bool inTime = done.wait_for(timeout) == std::future_status::ready;
    // A reader may meet the FIFOs one after another; bounded all the same.
    for (int round = 0; !inTime && round < 200; ++round) {
        for (const auto &fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        if (done.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
            break;
    }
    runner.join();
    done.get();
    return inTime;
}

}  // namespace vesk::store::testing
