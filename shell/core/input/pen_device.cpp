/*
 * Keeps the latest pen state from single evdev records and judges it once per report frame.
 * apply() only stores values; frameDown() then decides on contact and updates the process-wide
 * presence, and sample() scales pressure and tilt by the maxima that probe() found.
 */
#include "shell/core/input/pen_device.h"

#include <algorithm>

#include "shell/core/input/event_device_reader.h"

PenPresence &penPresence()
{
    static PenPresence presence;
    return presence;
}

void PenDevice::probe(const EventDeviceReader &node, int32_t)
{
    // Without a usable answer the default maximum stays in place.
    if (const auto info = node.axis(ABS_PRESSURE); info && info->maximum > 0)
        pressureMax_ = info->maximum;
    if (const auto info = node.axis(ABS_TILT_X); info && info->maximum > 0)
        tiltMax_ = info->maximum;
}

void PenDevice::apply(const input_event &record)
{
    const int32_t value = record.value;
    if (record.type == EV_KEY) {
        switch (record.code) {
        case BTN_TOUCH: touching_ = value != 0; break;
        // The eraser end counts as proximity too, so it holds the touch screen back just as the
        // pen tip does.
        case BTN_TOOL_RUBBER:
            eraserTool_ = value != 0;
            inProximity_ = value != 0;
            break;
        case BTN_TOOL_PEN: inProximity_ = value != 0; break;
        }
    } else if (record.type == EV_ABS) {
        switch (record.code) {
        case ABS_X: position_.x = value; break;
        case ABS_Y: position_.y = value; break;
        case ABS_PRESSURE: pressure_ = value; break;
        case ABS_TILT_X: tiltX_ = value; break;
        case ABS_TILT_Y: tiltY_ = value; break;
        }
    }
}

std::optional<bool> PenDevice::frameDown(qint64 nowMs)
{
    const bool down = touching_ || pressure_ > 0;
    PenPresence &presence = penPresence();
    // Near the screen the pen is present even when not down. Otherwise presence follows contact,
    // and the time is stamped only on the change from present to absent, so later idle frames
    // don't prolong the finger's wait.
    if (inProximity_) {
        presence.active = true;
    } else if (down != presence.active) {
        presence.active = down;
        if (!presence.active)
            presence.upAtMs = nowMs;
    }
    return down;
}

ContactSample PenDevice::sample() const
{
    const double maximum = pressureMax_ > 0 ? pressureMax_ : 1;
    ContactSample sample;
    sample.pressure = std::clamp(pressure_ / maximum, 0.0, 1.0);
    // Tilt Y is scaled by the X axis maximum: with 60, a raw -15 gives -0.25.
    if (tiltMax_ <= 0)
        sample.tilt = QPointF(0, 0);
    else
        sample.tilt = QPointF(std::clamp(double(tiltX_) / tiltMax_, -1.0, 1.0),
                              std::clamp(double(tiltY_) / tiltMax_, -1.0, 1.0));
    return sample;
}
