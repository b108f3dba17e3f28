#pragma once
// Mouse events as the pen input delivers them: synchronously to the window,
// with the pen-or-finger flag set while the event is delivered.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointF>
#include <QPointingDevice>
#include <QQuickWindow>

#include <vector>

#include "shell/core/input/pen_input.h"

namespace vesk::testing {

struct Input {
    Qt::MouseButton button = Qt::LeftButton;
    bool touch = false;
};

inline void sendMouse(QQuickWindow &window, QEvent::Type type, QPointF position, Qt::MouseButton button,
                      Qt::MouseButtons buttons, bool touch)
{
    const bool saved = PenInput::isTouchEvent;
    PenInput::isTouchEvent = touch;
    QMouseEvent event(type, position, window.mapToGlobal(position), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(&window, &event);
    PenInput::isTouchEvent = saved;
}

inline void press(QQuickWindow &w, QPointF p, Input in = {})
{
    sendMouse(w, QEvent::MouseButtonPress, p, in.button, in.button, in.touch);
}
inline void move(QQuickWindow &w, QPointF p, Input in = {})
{
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, in.button, in.touch);
}
inline void release(QQuickWindow &w, QPointF p, Input in = {})
{
    sendMouse(w, QEvent::MouseButtonRelease, p, in.button, Qt::NoButton, in.touch);
}

// A whole stroke through the given window points.
inline void stroke(QQuickWindow &w, const std::vector<QPointF> &points, Input in = {})
{
    press(w, points.front(), in);
    for (size_t i = 1; i < points.size(); ++i)
        move(w, points[i], in);
    release(w, points.back(), in);
}

}  // namespace vesk::testing
