#include "testing/qt_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vesk::testing {

bool waitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace vesk::testing
