#pragma once
// What the program's event loop waits on: the input events, orientation
// reports and end of the app-screen connection that the client's reader
// delivers, and the program's own request to end. One lock and one
// condition, so the loop waits on all of them at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace newsleaf::qtfb {

struct InputEvent {
    std::int32_t Type = 0;
    std::int32_t DevID = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t D = 0;
    bool operator==(const InputEvent &) const = default;
};

class EventQueue {
public:
    static constexpr std::size_t inputCapacity = 64;
    static constexpr std::size_t rotationCapacity = 4;

    // Never wait: a full queue drops what is offered; false then.
    bool offerInput(const InputEvent &event);
    bool offerRotation(std::int32_t rotation);
    // The connection ended or the host asked the app to stop. Once.
    void closeTerminated();
    // The program asked to end (its exit button). Once, however often called.
    void closeExit();
    bool terminated() const;

    struct Event {
        enum class Kind { Terminated, Exit, Rotation, Input } kind;
        std::int32_t rotation = 0;
        InputEvent input;
    };
    // The next thing to handle, waiting as long as it takes. An end (of the
    // connection or by request) comes before what is still queued.
    Event next();
    // The next orientation report, waiting at most timeout; whatever else
    // arrives meanwhile stays queued.
    std::optional<std::int32_t> nextRotation(std::chrono::milliseconds timeout);

    std::size_t queuedInputs() const;
    std::size_t queuedRotations() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<InputEvent> input_;
    std::deque<std::int32_t> rotation_;
    bool terminated_ = false;
    bool exit_ = false;
};

}  // namespace newsleaf::qtfb
