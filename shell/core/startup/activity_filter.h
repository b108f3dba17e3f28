#pragma once
// Counts every press and every drag on the shell's window as user activity
// for the power service's idle timer. It never consumes an event.
#include <QEvent>
#include <QMouseEvent>
#include <QObject>

#include "shell/services/power.h"

class ActivityFilter : public QObject {
public:
    explicit ActivityFilter(Power *power) : power_(power) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            power_->noteActivity();
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton)
                power_->noteActivity();
            break;
        default:
            break;
        }
        return false;
    }

private:
    Power *power_;
};
