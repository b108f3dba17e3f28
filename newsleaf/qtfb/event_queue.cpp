/*
 * Hands input and rotations from the receiving thread to waiting ones, through two bounded queues
 * and two end flags under one mutex. Offers do not wait for room: a full queue refuses the new
 * item and keeps the old ones. Every change wakes all waiters, because some wait for anything and
 * others just for a rotation.
 */
#include "newsleaf/qtfb/event_queue.h"

namespace newsleaf::qtfb {

bool EventQueue::offerInput(const InputEvent &event)
{
    {
        std::lock_guard lock(mutex_);
        if (input_.size() >= inputCapacity)
            return false;
        input_.push_back(event);
    }
    changed_.notify_all();
    return true;
}

bool EventQueue::offerRotation(std::int32_t rotation)
{
    {
        std::lock_guard lock(mutex_);
        if (rotation_.size() >= rotationCapacity)
            return false;
        rotation_.push_back(rotation);
    }
    changed_.notify_all();
    return true;
}

void EventQueue::closeTerminated()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    changed_.notify_all();
}

void EventQueue::closeExit()
{
    {
        std::lock_guard lock(mutex_);
        exit_ = true;
    }
    changed_.notify_all();
}

bool EventQueue::terminated() const
{
    std::lock_guard lock(mutex_);
    return terminated_;
}

EventQueue::Event EventQueue::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return terminated_ || exit_ || !rotation_.empty() || !input_.empty(); });
    // Checked in order of rank: termination, exit, rotation, input. The flags are not reset here,
    // so once one is set, later calls return at once and queued items stay behind.
    if (terminated_)
        return {Event::Kind::Terminated, 0, {}};
    if (exit_)
        return {Event::Kind::Exit, 0, {}};
    if (!rotation_.empty()) {
        Event event{Event::Kind::Rotation, rotation_.front(), {}};
        rotation_.pop_front();
        return event;
    }
    Event event{Event::Kind::Input, 0, input_.front()};
    input_.pop_front();
    return event;
}

std::optional<std::int32_t> EventQueue::nextRotation(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Looks at rotations alone: input stays queued, and an ending does not cut the wait short.
    if (!changed_.wait_for(lock, timeout, [this] { return !rotation_.empty(); }))
        return std::nullopt;
    const std::int32_t rotation = rotation_.front();
    rotation_.pop_front();
    return rotation;
}

std::size_t EventQueue::queuedInputs() const
{
    std::lock_guard lock(mutex_);
    return input_.size();
}

std::size_t EventQueue::queuedRotations() const
{
    std::lock_guard lock(mutex_);
    return rotation_.size();
}

}  // namespace newsleaf::qtfb
