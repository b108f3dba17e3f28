/*
 * Checks a typed PIN under one lock, counting wrong tries towards growing waits and a permanent
 * lock-out, and makes random hex tokens. checkPIN tests the lock-out, then the wait, then the PIN,
 * and pinRedirectTarget turns its result into the page to go to.
 */
#include "veskmail/cmd/vesk-share/pin.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace vesk::share {

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PinResult PinGuard::checkPIN(std::string_view typed) {
    std::lock_guard lock(mutex_);
    if (locked_) return PinResult::Locked;
    const auto now = now_();
    // A try made during a wait is neither compared nor counted, so it doesn't lengthen the wait.
    if (now < waitUntil_) return PinResult::Wait;
    if (sameSecret(typed, pin_)) {
        wrong_ = 0;
        return PinResult::Ok;
    }
    ++wrong_;
    if (wrong_ >= 30) {
        locked_ = true;
        onLocked_();
        return PinResult::Locked;
    }
    // The fifth wrong try since the last right one starts a wait of 1 s, the sixth 2 s, the tenth
    // 32 s; from the eleventh on, 64 s is cut to 60.
    if (wrong_ >= 5) waitUntil_ = now + std::min(std::chrono::seconds(1LL << std::min(wrong_ - 5, 6)),
                                                 std::chrono::seconds(60));
    return PinResult::Wrong;
}

std::string makeToken() {
    unsigned char bytes[16];
    // Without randomness there can be no access token worth the name.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fputs("no random bytes for the access token\n", stderr);
        std::abort();
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string pinRedirectTarget(PinResult r) {
    switch (r) {
    case PinResult::Ok: return "/";
    case PinResult::Wrong: return "/?wrong=1";
    case PinResult::Wait: return "/?wait=1";
    case PinResult::Locked: return "/?locked=1";
    }
    return "/";
}

}  // namespace vesk::share
