#pragma once
// Power service: sleep, wake and battery. Only the idle tracking that start-up
// relies on is here so far; the sleep rules come with the device services.
#include <QObject>
#include <QTimer>

class Power : public QObject {
    Q_OBJECT
public:
    Power() { idleTimer_.setSingleShot(true); }

    // One user activity: restarts the idle timer, or stops it while sleeping
    // after a number of idle minutes is switched off (0 or less).
    void noteActivity()
    {
        ++activityCount_;
        if (sleepMinutes_ > 0)
            idleTimer_.start(sleepMinutes_ * 60000);
        else
            idleTimer_.stop();
    }

    int activityCount() const { return activityCount_; }

private:
    QTimer idleTimer_;
    int sleepMinutes_ = 0;
    int activityCount_ = 0;
};
