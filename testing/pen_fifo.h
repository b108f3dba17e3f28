#pragma once
// Pen reports in the kernel's evdev record layout, for tests of the input
// path without devices.
//
// The frame builders give the records of one report frame, ending in
// SYN_REPORT, ready for PenInput::feed (through toInputEvents) or for a FIFO.
// PenFifo is a FIFO that stands in for an input node: it is created at a
// given path and held open for its whole life, read-write, so opening never
// waits for a reader and the reading end never sees the last writer go. Point
// VESK_PEN_DEVICE (or VESK_TOUCH_DEVICE) at path() and set VESK_PEN_RANGE
// ("<max x>,<max y>"), since the name and range queries fail on a FIFO.

#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing {

struct InputRecord {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
};

// A pen sample in raw device units.
struct PenSample {
    int x = 0;
    int y = 0;
    int pressure = 0;
    int tiltX = 0;
    int tiltY = 0;
};

// `eraser` selects BTN_TOOL_RUBBER in place of BTN_TOOL_PEN.
std::vector<InputRecord> penHover(int x, int y, bool eraser = false);          // near, not touching
std::vector<InputRecord> penDown(const PenSample &sample, bool eraser = false);  // tool, BTN_TOUCH 1, sample
std::vector<InputRecord> penMove(const PenSample &sample);                       // the sample while touching
std::vector<InputRecord> penUp();                                                // BTN_TOUCH 0, pressure 0
std::vector<InputRecord> penLeave(bool eraser = false);                          // out of proximity
// down, a move per further sample, up and leave.
std::vector<InputRecord> penStroke(const std::vector<PenSample> &samples, bool eraser = false);

std::vector<input_event> toInputEvents(const std::vector<InputRecord> &records);

class PenFifo {
public:
    // Creates the FIFO (the path must not exist yet); throws std::runtime_error on failure.
    explicit PenFifo(std::string path);
    ~PenFifo();
    PenFifo(const PenFifo &) = delete;
    PenFifo &operator=(const PenFifo &) = delete;

    const std::string &path() const { return path_; }

    // Writes the records in one write; throws std::runtime_error on a short write.
    void write(const std::vector<InputRecord> &records);
    // Writes raw bytes, for pieces of records.
    void writeBytes(const void *data, size_t size);

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace vesk::testing
