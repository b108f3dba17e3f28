#include "testing/qt_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>

namespace vesk::testing {

bool waitUntil(const std::function<bool()> &done, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Blocks in the event loop until something arrives (a socket, a
        // queued signal, a timer); the short wake-up is for conditions that
        // are not events, such as a file another process writes.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(int(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

}  // namespace vesk::testing
