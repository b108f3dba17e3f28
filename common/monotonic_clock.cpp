/*
 * Backs the process-wide clock with std::chrono::steady_clock, which changes to the system time do
 * not move; its starting point is unspecified, so only differences between readings mean anything.
 */
#include "common/monotonic_clock.h"

#include <chrono>
#include <thread>

namespace {

class SteadyClock final : public MonotonicClock {
public:
    qint64 nowMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

MonotonicClock &MonotonicClock::steady()
{
    // Built on the first call, and only once even when several threads make it.
    static SteadyClock clock;
    return clock;
}
