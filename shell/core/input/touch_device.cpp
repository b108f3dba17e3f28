/*
 * Keeps the state of up to ten contacts from the touch screen's evdev records and decides whether
 * it counts as a touch. probe sets the size limit for palms, apply stores one record at a time,
 * and frameDown judges what has been stored so far. Down and up follow slot 0 alone, while the
 * palm test and contacts() look at every slot.
 */
#include "shell/core/input/touch_device.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "shell/core/input/event_device_reader.h"

namespace {

constexpr qint64 quietAfterPenMs = 1000;
constexpr int maxContacts = 3;
constexpr int32_t palmToolType = 2;  // MT_TOOL_PALM

}  // namespace

void TouchDevice::probe(const EventDeviceReader &node, int32_t xResolution)
{
    const auto major = node.axis(ABS_MT_TOUCH_MAJOR);
    if (major && major->maximum > 0) {
        // In 64 bits: a device may report values near the type's limits.
        const qint64 maximum = major->maximum;
        // With xResolution 10 the limit is 200; without a resolution, a maximum of 255 gives 765 /
        // 10 = 76. Tiny maxima get 1, because 0 would switch the size test off.
        const qint64 threshold = xResolution > 0 ? 20 * qint64(xResolution) : maximum * 3 >= 20 ? maximum * 3 / 10 : 1;
        palmThreshold_ = int(std::min<qint64>(threshold, std::numeric_limits<int>::max()));
        std::fprintf(stderr, "[vesk] touch: contact size %s (palm above %d)\n", "reported", palmThreshold_);
    } else {
        std::fprintf(stderr, "[vesk] touch: contact size %s (palm above %d)\n", "not reported", 0);
    }
}

void TouchDevice::apply(const input_event &record)
{
    if (record.type == EV_KEY) {
        if (record.code == BTN_TOOL_RUBBER)
            eraserTool_ = record.value != 0;
        return;
    }
    if (record.type != EV_ABS)
        return;
    // Stored unchecked; the range test below then drops records for slots outside 0..9 instead of
    // writing them to the previous slot.
    if (record.code == ABS_MT_SLOT) {
        currentSlot_ = record.value;
        return;
    }
    if (currentSlot_ < 0 || currentSlot_ >= int(slots_.size()))
        return;
    Slot &slot = slots_[size_t(currentSlot_)];
    switch (record.code) {
    case ABS_MT_TOUCH_MAJOR: slot.touchMajor = record.value; break;
    case ABS_MT_POSITION_X: slot.position.x = record.value; break;
    case ABS_MT_POSITION_Y: slot.position.y = record.value; break;
    case ABS_MT_TOOL_TYPE: slot.toolType = record.value; break;
    case ABS_MT_TRACKING_ID:
        slot.trackingId = record.value;
        // The next contact in this slot must not inherit a palm's size or tool type. The position
        // stays.
        if (record.value < 0) {
            slot.touchMajor = 0;
            slot.toolType = 0;
        }
        if (currentSlot_ == 0)
            touching_ = record.value >= 0;
        break;
    }
}

bool TouchDevice::suppressed(qint64 nowMs)
{
    const PenPresence &pen = penPresence();
    // A pen lifted at 5000 silences touch up to 5999. The latch is left as it was.
    if (pen.active || (pen.upAtMs >= 0 && nowMs - pen.upAtMs < quietAfterPenMs))
        return true;
    int contacts = 0;
    bool palm = false;
    for (const Slot &slot : slots_) {
        if (slot.trackingId < 0)
            continue;
        ++contacts;
        if (slot.toolType == palmToolType || (palmThreshold_ > 0 && slot.touchMajor > palmThreshold_))
            palm = true;
    }
    if (contacts == 0) {
        palmLatch_ = false;
        return false;
    }
    // Held until every contact has lifted, also when the palm lifts first.
    if (palm || contacts > maxContacts)
        palmLatch_ = true;
    return palmLatch_;
}

std::optional<bool> TouchDevice::frameDown(qint64 nowMs)
{
    // Called first on each frame, since it also updates the latch. Empty means suppressed, false
    // means slot 0 is up.
    if (suppressed(nowMs))
        return std::nullopt;
    return touching_;
}

std::vector<RawPosition> TouchDevice::contacts() const
{
    std::vector<RawPosition> positions;
    for (const Slot &slot : slots_) {
        if (slot.trackingId >= 0)
            positions.push_back(slot.position);
    }
    return positions;
}
