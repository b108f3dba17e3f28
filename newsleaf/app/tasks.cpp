/*
 * Runs each piece of work on its own thread and counts it under mu_ from start to its last step,
 * when changed_ wakes the destructor and the timed waits.
 */
#include "newsleaf/app/tasks.h"

namespace newsleaf::app {

Tasks::~Tasks()
{
    std::list<Running> all;
    {
        std::unique_lock lock(mu_);
        // At zero every task is past its work, so the joins below wait only for threads to return.
        changed_.wait(lock, [&] { return saves_ + others_ == 0; });
        all.swap(running_);
    }
    for (auto &task : all)
        task.thread.join();
}

void Tasks::start(Kind kind, std::function<void()> work)
{
    std::list<Running> finished;
    std::lock_guard lock(mu_);
    // A task marks itself done as its last step under mu_, so these joins
    // wait for nothing but the thread's return.
    for (auto it = running_.begin(); it != running_.end();) {
        auto next = std::next(it);
        if (it->done)
            finished.splice(finished.end(), running_, it);
        it = next;
    }
    for (auto &task : finished)
        task.thread.join();
    (kind == Kind::Save ? saves_ : others_) += 1;
    // List nodes never move, so the thread's reference to slot survives later additions and
    // splices.
    running_.emplace_back();
    Running &slot = running_.back();
    // The task's end needs mu_, held here until return, so slot.thread is set before done can be.
    slot.thread = std::thread([this, kind, &slot, work = std::move(work)] {
        work();
        std::lock_guard lock(mu_);
        (kind == Kind::Save ? saves_ : others_) -= 1;
        slot.done = true;
        changed_.notify_all();
    });
}

bool Tasks::waitForSaves(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return saves_ == 0; });
}

bool Tasks::waitForAll(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return saves_ + others_ == 0; });
}

}  // namespace newsleaf::app
