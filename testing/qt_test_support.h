#pragma once
// Helpers for tests that run a Qt event loop.
#include <functional>

namespace vesk::testing {

// Runs the event loop until done() holds, at most limitMs; false on time-out.
bool waitUntil(const std::function<bool()> &done, int limitMs = 20000);
// Runs the event loop for ms, giving what must not happen the time to.
void settle(int ms);

}  // namespace vesk::testing
