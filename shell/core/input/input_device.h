#pragma once
// What sets the pen digitiser and the touch screen apart: which axes give
// the position, what else is asked of the node, how report records are read
// and when a report frame counts as a contact. What they share (finding the
// node, the mapping onto the window, the synthesised mouse events) is
// PenInput's.
#include <linux/input.h>

#include <QPointF>
#include <QtGlobal>

#include <cstdint>
#include <optional>

class EventDeviceReader;

struct RawPosition {
    int32_t x = 0;
    int32_t y = 0;
};

// The pressure and tilt an event hands to the ink items; finger contacts
// leave the tilt as it was.
struct ContactSample {
    double pressure = 1.0;
    std::optional<QPointF> tilt;
};

// Whether the pen is near or on the screen, for the whole process: the touch
// screen keeps quiet while it is and for a second after it leaves.
struct PenPresence {
    bool active = false;
    qint64 upAtMs = -1;  // when active last turned false; -1: never
};
PenPresence &penPresence();

class InputDevice {
public:
    virtual ~InputDevice() = default;

    virtual unsigned xAxis() const = 0;
    virtual unsigned yAxis() const = 0;
    // Asks the node what this kind of device needs beyond its ranges.
    virtual void probe(const EventDeviceReader &node, int32_t xResolution) = 0;
    virtual void apply(const input_event &record) = 0;
    // At the end of a report frame: whether a contact is down, or nothing
    // when the frame is to be ignored (an open finger press is then closed).
    virtual std::optional<bool> frameDown(qint64 nowMs) = 0;
    virtual RawPosition position() const = 0;
    virtual bool eraser() const = 0;
    virtual ContactSample sample() const = 0;
};
