#pragma once
// The application's background tasks: each runs on a thread of its own and
// is counted while it runs, PDF saves apart from the rest, so the way out
// can wait for the saves first and for everything else once the work is
// cancelled. Finished threads are joined when the next task starts; the
// rest when this goes away.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace newsleaf::app {

class Tasks {
public:
    enum class Kind { Save, Other };

    Tasks() = default;
    Tasks(const Tasks &) = delete;
    Tasks &operator=(const Tasks &) = delete;
    // Waits for every task, without a bound.
    ~Tasks();

    void start(Kind kind, std::function<void()> work);
    // True when no save is running any more within the timeout.
    bool waitForSaves(std::chrono::milliseconds timeout);
    // True when no task of any kind is running any more within the timeout.
    bool waitForAll(std::chrono::milliseconds timeout);

private:
    struct Running {
        std::thread thread;
        bool done = false;
    };

    std::mutex mu_;
    std::condition_variable changed_;
    int saves_ = 0;
    int others_ = 0;
    std::list<Running> running_;
};

}  // namespace newsleaf::app
