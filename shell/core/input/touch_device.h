#pragma once
// The multitouch screen: ten contact slots, palm rejection, and silence
// while the pen is near.
#include <array>
#include <vector>

#include "shell/core/input/input_device.h"

class TouchDevice final : public InputDevice {
public:
    unsigned xAxis() const override { return ABS_MT_POSITION_X; }
    unsigned yAxis() const override { return ABS_MT_POSITION_Y; }
    void probe(const EventDeviceReader &node, int32_t xResolution) override;
    void apply(const input_event &record) override;
    std::optional<bool> frameDown(qint64 nowMs) override;
    RawPosition position() const override { return slots_[0].position; }
    bool eraser() const override { return eraserTool_; }
    ContactSample sample() const override { return {}; }

    // Positions of the slots in contact, in slot order.
    std::vector<RawPosition> contacts() const;

private:
    struct Slot {
        int32_t trackingId = -1;
        RawPosition position;
        int32_t touchMajor = 0;
        int32_t toolType = 0;
    };

    bool suppressed(qint64 nowMs);

    int currentSlot_ = 0;
    std::array<Slot, 10> slots_{};
    int palmThreshold_ = 0;  // 0: no size test
    bool palmLatch_ = false;
    bool touching_ = false;
    bool eraserTool_ = false;
};
