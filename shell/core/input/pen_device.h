#pragma once
// The pen digitiser: position, pressure and tilt axes, the pen and eraser
// tools, and the process-wide presence of the pen.
#include "shell/core/input/input_device.h"

class PenDevice final : public InputDevice {
public:
    unsigned xAxis() const override { return ABS_X; }
    unsigned yAxis() const override { return ABS_Y; }
    void probe(const EventDeviceReader &node, int32_t xResolution) override;
    void apply(const input_event &record) override;
    std::optional<bool> frameDown(qint64 nowMs) override;
    RawPosition position() const override { return position_; }
    bool eraser() const override { return eraserTool_; }
    ContactSample sample() const override;

private:
    RawPosition position_;
    int32_t pressure_ = 0;
    int32_t tiltX_ = 0;
    int32_t tiltY_ = 0;
    int32_t pressureMax_ = 4095;
    int32_t tiltMax_ = 0;  // 0: the pen has no tilt
    bool touching_ = false;
    bool inProximity_ = false;
    bool eraserTool_ = false;
};
