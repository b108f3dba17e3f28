#pragma once
// The PIN with its back-off and one-way lock-out, and the access token.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::share {

enum class PinResult { Ok, Wrong, Wait, Locked };

using Clock = std::function<std::chrono::steady_clock::time_point()>;

class PinGuard {
public:
    // onLocked is called once, under the PIN lock, at the moment of locking.
    PinGuard(std::string pin, std::function<void()> onLocked, Clock now = std::chrono::steady_clock::now)
        : pin_(std::move(pin)), onLocked_(std::move(onLocked)), now_(std::move(now)) {}

    PinResult checkPIN(std::string_view typed);

private:
    std::string pin_;
    std::function<void()> onLocked_;
    Clock now_;
    std::mutex mutex_;
    int wrong_ = 0;
    std::chrono::steady_clock::time_point waitUntil_{};
    bool locked_ = false;
};

// Equal length and equal bytes, in time independent of where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// 16 bytes from the cryptographic source as 32 lower-case hex digits.
std::string makeToken();

std::string pinRedirectTarget(PinResult r);

}  // namespace vesk::share
