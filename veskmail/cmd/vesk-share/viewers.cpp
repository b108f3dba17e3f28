/*
 * Fans packets out to a set of viewers, each with its own bounded queue, so publishing doesn't
 * wait for a slow reader to make room. A reader takes packets with next; once an offer was
 * refused, needsResync is true and wholeFrame swaps the backlog for one packet of the current
 * picture. The viewers lock is taken before a viewer's own lock, and next takes only the latter,
 * so a waiting reader doesn't hold up publish.
 */
#include "veskmail/cmd/vesk-share/viewers.h"

namespace vesk::share {

std::optional<Packet> Viewer::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
    Packet p = std::move(queue_.front());
    queue_.pop_front();
    return p;
}

bool Viewer::offer(const Packet &p) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= capacity_) return false;
        queue_.push_back(p);
    }
    // Notified after the lock is released, so the woken reader doesn't run into a held mutex.
    ready_.notify_one();
    return true;
}

void Viewer::drain() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

std::shared_ptr<Viewer> Viewers::join() {
    auto v = std::make_shared<Viewer>(capacity_);
    std::lock_guard lock(mutex_);
    set_.insert(v);
    countChanged_(set_.size());
    return v;
}

void Viewers::leave(const std::shared_ptr<Viewer> &v) {
    std::lock_guard lock(mutex_);
    set_.erase(v);
    countChanged_(set_.size());
}

size_t Viewers::count() {
    std::lock_guard lock(mutex_);
    return set_.size();
}

std::optional<Packet> Viewers::wholeFrame(Viewer &v) {
    std::lock_guard lock(mutex_);
    v.resync_ = false;
    // No publish can come between emptying the queue and reading the picture, so packets queued
    // afterwards are newer than the picture returned.
    v.drain();
    if (!picture_) return std::nullopt;
    return std::make_shared<const std::string>(packet(g_, picture_->data(), {0, 0}, {g_.width, g_.height}));
}

bool Viewers::needsResync(Viewer &v) {
    std::lock_guard lock(mutex_);
    return v.resync_;
}

void Viewers::publish(const std::vector<uint8_t> &frame, const std::vector<Packet> &packets) {
    std::lock_guard lock(mutex_);
    picture_ = frame;
    for (const auto &v : set_)
        for (const Packet &p : packets)
            if (!v->offer(p)) v->resync_ = true;
}

std::optional<std::vector<uint8_t>> Viewers::picture() {
    std::lock_guard lock(mutex_);
    return picture_;
}

}  // namespace vesk::share
