/*
 * Implements cancellation as a tree of shared states, each ended once by finish(), whether through
 * cancel(), a deadline or the parent's end. A parent holds weak references to its children and
 * passes its end and the reason down to them. Deadlines wait in one timer thread, but settle()
 * also compares the clock, so callers need not wait for that thread. A hook moves through its
 * phases under its state's mutex, which is how DoneHook::release() knows whether to remove it,
 * wait for it or do nothing. Hooks run with no lock of this code held.
 */
#include "veskmail/base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::base {

namespace detail {

// The phase only moves forward. A hook registered on a running context goes from Pending to
// Running to Done; one given to an ended context is set straight to Done by onDone().
struct ContextHook {
    enum class Phase { Pending, Running, Done };
    std::function<void()> fn;
    Phase phase = Phase::Pending;  // guarded by the owning state's mutex
};

// The mutex guards the fields once the state is shared. The condition variable serves two kinds of
// waiters: waitFor() waits for done, and release() waits for a hook's phase.
struct ContextState {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool byDeadline = false;
    std::optional<Clock::time_point> deadline;
    std::uint64_t timerId = 0;  // 0: not waiting in the timer
    std::vector<std::shared_ptr<ContextHook>> hooks;
    std::vector<std::weak_ptr<ContextState>> children;
    std::size_t prunedAt = 8;
};

}  // namespace detail

namespace {

using detail::ContextHook;
using detail::ContextState;

void finish(const std::shared_ptr<ContextState> &state, bool byDeadline);

// One thread for every deadline of the process. Entries are keyed by time
// and a serial number so that a context ended early can take its entry out.
class Timer {
public:
    static Timer &instance() {
        // Never destroyed: the thread outlives main, and programs end with _exit.
        static Timer *timer = new Timer;
        return *timer;
    }

    std::uint64_t add(Clock::time_point when, std::weak_ptr<ContextState> state) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        // The serial starts at 1, leaving 0 free to mean no timer entry, and keeps two contexts
        // with the same deadline apart in the map.
        std::uint64_t id = ++serial_;
        entries_.emplace(Key{when, id}, std::move(state));
        // The new deadline may be earlier than the one the thread sleeps towards, so it must wake
        // and look at the first entry again.
        wake_.notify_one();
        return id;
    }

    void remove(Clock::time_point when, std::uint64_t id) {
        std::lock_guard lock(mutex_);
        // Does nothing when run() has already taken the entry out.
        entries_.erase(Key{when, id});
    }

private:
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto when = entries_.begin()->first.first;
            if (Clock::now() < when) {
                wake_.wait_until(lock, when);
                continue;
            }
            std::vector<std::weak_ptr<ContextState>> due;
            // Entries are sorted by time, so the loop can stop at the first one that is not due
            // yet.
            while (!entries_.empty() && entries_.begin()->first.first <= Clock::now()) {
                due.push_back(std::move(entries_.begin()->second));
                entries_.erase(entries_.begin());
            }
            // finish() calls remove(), which takes this mutex, and child() calls remove() while it
            // holds a state's mutex. Ending contexts with the timer's lock held would deadlock.
            lock.unlock();
            // The timer does not keep a context alive: if the last handle went away before the
            // deadline, lock() gives nothing and the entry is dropped.
            for (auto &weak : due)
                if (auto state = weak.lock())
                    finish(state, true);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::weak_ptr<ContextState>> entries_;
    std::uint64_t serial_ = 0;
    bool started_ = false;
};

void finish(const std::shared_ptr<ContextState> &state, bool byDeadline) {
    std::vector<std::shared_ptr<ContextHook>> hooks;
    std::vector<std::weak_ptr<ContextState>> children;
    std::uint64_t timerId;
    Clock::time_point deadline{};
    {
        std::lock_guard lock(state->mutex);
        // The first caller fixes the reason; a later cancel or deadline changes nothing.
        if (state->done)
            return;
        state->done = true;
        state->byDeadline = byDeadline;
        hooks.swap(state->hooks);
        children.swap(state->children);
        // All hooks are marked in the same locked step that sets done. From here release() waits
        // even for a hook whose turn has not come, so a hook must not release another one of the
        // same context.
        for (auto &hook : hooks)
            hook->phase = ContextHook::Phase::Running;
        timerId = state->timerId;
        state->timerId = 0;
        if (state->deadline)
            deadline = *state->deadline;
    }
    // Wakes waitFor() before the hooks run, so a waiter may return while they are still at work.
    state->changed.notify_all();
    if (timerId)
        Timer::instance().remove(deadline, timerId);
    for (auto &hook : hooks) {
        hook->fn();
        {
            std::lock_guard lock(state->mutex);
            hook->phase = ContextHook::Phase::Done;
            // Frees what the function captured now, though a DoneHook may still hold the hook
            // itself.
            hook->fn = nullptr;
        }
        state->changed.notify_all();
    }
    for (auto &weak : children)
        if (auto child = weak.lock())
            finish(child, byDeadline);
}

// Ends the state if its deadline has passed; true when it has ended.
bool settle(const std::shared_ptr<ContextState> &state) {
    bool expired;
    {
        std::lock_guard lock(state->mutex);
        if (state->done)
            return true;
        // Only the verdict is taken under the lock, since finish() locks the same mutex. If
        // another thread ends the state in between, finish() returns at once and the answer is
        // still true.
        expired = state->deadline && Clock::now() >= *state->deadline;
    }
    if (expired)
        finish(state, true);
    return expired;
}

}  // namespace

DoneHook::DoneHook(DoneHook &&other) noexcept
    : state_(std::move(other.state_)), hook_(std::move(other.hook_)) {}

DoneHook &DoneHook::operator=(DoneHook &&other) noexcept {
    if (this != &other) {
        // The registration held so far is given up first, which may wait for its hook to finish.
        release();
        state_ = std::move(other.state_);
        hook_ = std::move(other.hook_);
    }
    return *this;
}

DoneHook::~DoneHook() { release(); }

bool DoneHook::release() {
    if (!hook_)
        return false;
    // Emptying the handle makes a second release() return false, even if the first returned true.
    auto hook = std::move(hook_);
    auto state = state_.lock();
    state_.reset();
    if (!state)  // the context is gone; nothing can run the hook any more
        return hook->phase != ContextHook::Phase::Pending;
    std::unique_lock lock(state->mutex);
    switch (hook->phase) {
    case ContextHook::Phase::Pending:
        std::erase(state->hooks, hook);
        return false;
    case ContextHook::Phase::Running:
        // The wait gives up the mutex, which finish() needs to mark the hook Done.
        state->changed.wait(lock, [&] { return hook->phase == ContextHook::Phase::Done; });
        return true;
    case ContextHook::Phase::Done:
        return true;
    }
    return true;
}

bool DoneHook::ran() const {
    if (!hook_)
        return false;
    auto state = state_.lock();
    if (!state)
        return hook_->phase != ContextHook::Phase::Pending;
    std::lock_guard lock(state->mutex);
    return hook_->phase != ContextHook::Phase::Pending;
}

Context::Context() : state_(std::make_shared<ContextState>()) {}

Context Context::withCancel() const { return child(std::nullopt); }

Context Context::withDeadline(Clock::time_point deadline) const { return child(deadline); }

Context Context::withTimeout(Clock::duration timeout) const { return child(Clock::now() + timeout); }

Context Context::child(std::optional<Clock::time_point> deadline) const {
    auto state = std::make_shared<ContextState>();
    bool parentDone, parentByDeadline;
    {
        std::lock_guard lock(state_->mutex);
        parentDone = state_->done;
        parentByDeadline = state_->byDeadline;
        // The earlier deadline wins: under a parent with one hour left, a request for five hours
        // gets the parent's time point.
        if (state_->deadline && (!deadline || *state_->deadline < *deadline))
            deadline = state_->deadline;
        // Set before the child is published below: the parent's end reads it.
        state->deadline = deadline;
        // Looking at done and adding the child happen under one lock. The parent's end therefore
        // either finds the child in the list or is seen here; in two steps a child could miss it.
        if (!parentDone) {
            auto &children = state_->children;
            // Children that went away leave empty entries; sweep them now and then.
            if (children.size() >= state_->prunedAt) {
                std::erase_if(children, [](const auto &w) { return w.expired(); });
                // With 6 of 8 children still alive the next sweep comes at 12, with 3 alive at 8
                // again, so sweeping stays cheap per added child.
                state_->prunedAt = std::max<std::size_t>(8, children.size() * 2);
            }
            children.push_back(state);
        }
    }
    if (parentDone) {
        finish(state, parentByDeadline);
        return Context(state);
    }
    if (deadline) {
        std::uint64_t id = Timer::instance().add(*deadline, state);
        std::lock_guard lock(state->mutex);
        // The state may have ended between add() and this lock. finish() then saw no timer id and
        // removed nothing, so the entry is taken out here.
        if (!state->done)
            state->timerId = id;
        else
            Timer::instance().remove(*deadline, id);
    }
    // A deadline already past ends the child before the caller gets it.
    settle(state);
    return Context(state);
}

void Context::cancel() const { finish(state_, false); }

bool Context::done() const { return settle(state_); }

std::optional<Error> Context::err() const {
    if (!settle(state_))
        return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->byDeadline)
        return Error::timeout("context deadline exceeded");
    return Error::canceled("context canceled");
}

std::optional<Clock::time_point> Context::deadline() const {
    std::lock_guard lock(state_->mutex);
    return state_->deadline;
}

std::optional<Clock::duration> Context::remaining() const {
    auto when = deadline();
    if (!when)
        return std::nullopt;
    auto left = *when - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

bool Context::waitFor(Clock::duration timeout) const {
    // The cap of 365 days keeps a huge timeout from overflowing the clock's time point.
    auto until = Clock::now() + std::min(timeout, Clock::duration(std::chrono::hours(24 * 365)));
    {
        std::unique_lock lock(state_->mutex);
        auto limit = until;
        if (state_->deadline && *state_->deadline < limit)
            limit = *state_->deadline;
        state_->changed.wait_until(lock, limit, [&] { return state_->done; });
    }
    // When the wait stopped at the deadline, this ends the context here instead of waiting for the
    // timer thread.
    return settle(state_);
}

DoneHook Context::onDone(std::function<void()> fn) const {
    DoneHook handle;
    handle.hook_ = std::make_shared<ContextHook>();
    handle.state_ = state_;
    bool already = settle(state_);
    if (!already) {
        std::lock_guard lock(state_->mutex);
        // Checked again under the lock, because the context may have ended since settle(). A hook
        // added after finish() took the list would not be run by it.
        if (state_->done) {
            already = true;
        } else {
            handle.hook_->fn = std::move(fn);
            state_->hooks.push_back(handle.hook_);
        }
    }
    if (already) {
        // fn is still intact here, as it is moved from only when the hook is registered.
        fn();
        handle.hook_->phase = ContextHook::Phase::Done;
    }
    return handle;
}

}  // namespace vesk::base
