#pragma once
// A monotonic millisecond count and a blocking pause. Timing rules of the
// shell (the display client's 400 ms, 2000 ms and 120 s, the touch screen's
// quiet second after the pen) hang on elapsed times, so the objects that
// keep them are handed a clock, and tests hand in one they move by hand
// instead of waiting.
#include <QtGlobal>

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual void sleepMs(int ms) = 0;

    // The process-wide steady clock.
    static MonotonicClock &steady();
};
