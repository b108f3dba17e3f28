#pragma once
// Cancellation with deadlines, shared by every piece of work a request
// starts. A Context is a cheap handle to shared state: copies see the same
// cancellation. Children made from it end when it ends, never the other way.
// Deadlines are kept by one process-wide timer thread, and done() also looks
// at the clock itself, so a passed deadline is seen even before the timer runs.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "veskmail/base/result.h"

namespace vesk::base {

namespace detail {
struct ContextState;
struct ContextHook;
}  // namespace detail

using Clock = std::chrono::steady_clock;

// Keeps an onDone hook registered. Going away (or release()) unregisters it;
// if the hook is running at that moment on another thread, this waits for it
// to finish, so the hook never outlives what it touches. A hook must not
// release its own registration.
class DoneHook {
public:
    DoneHook() = default;
    DoneHook(DoneHook &&other) noexcept;
    DoneHook &operator=(DoneHook &&other) noexcept;
    DoneHook(const DoneHook &) = delete;
    DoneHook &operator=(const DoneHook &) = delete;
    ~DoneHook();

    // Unregisters now; true when the hook had already run (or was running).
    bool release();
    // Whether the hook has run so far.
    bool ran() const;

private:
    friend class Context;
    std::weak_ptr<detail::ContextState> state_;
    std::shared_ptr<detail::ContextHook> hook_;
};

class Context {
public:
    // A context that never ends unless canceled.
    Context();
    static Context background() { return Context(); }

    // A child that ends with this one, or earlier by its own cancel().
    Context withCancel() const;
    // A child that also ends at the deadline (the earlier of its own and the parent's).
    Context withDeadline(Clock::time_point deadline) const;
    Context withTimeout(Clock::duration timeout) const;

    // Ends this context and its children; later calls change nothing.
    void cancel() const;

    bool done() const;
    // Why it ended: Canceled "context canceled" or Timeout "context deadline
    // exceeded"; nothing while it runs.
    std::optional<Error> err() const;
    // The deadline in force, the parent's included.
    std::optional<Clock::time_point> deadline() const;
    // Time left before the deadline (zero once past); nothing without one.
    std::optional<Clock::duration> remaining() const;

    // Waits until the context ends or the time passes; true when it ended.
    bool waitFor(Clock::duration timeout) const;

    // Runs fn once when the context ends, on the thread that ends it (the
    // timer thread for a deadline). On a context that has already ended, fn
    // runs at once, on this thread, before onDone returns.
    DoneHook onDone(std::function<void()> fn) const;

private:
    explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
    Context child(std::optional<Clock::time_point> deadline) const;

    std::shared_ptr<detail::ContextState> state_;
};

}  // namespace vesk::base
