#pragma once
// The display client's sense of time: a monotonic millisecond count and a
// blocking pause. The client's rules hang on elapsed times (400 ms after an
// app frame, 2000 ms after a press, 120 s between full refreshes, ...), so
// tests hand in a clock they move by hand instead of waiting.
#include <QtGlobal>

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual void sleepMs(int ms) = 0;

    // The process-wide steady clock.
    static MonotonicClock &steady();
};
