#include "testing/pen_fifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::testing {

namespace {

std::runtime_error systemError(const std::string &what, const std::string &path)
{
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::vector<InputRecord> withReport(std::vector<InputRecord> records)
{
    records.push_back({EV_SYN, SYN_REPORT, 0});
    return records;
}

std::vector<InputRecord> sampleRecords(const PenSample &sample)
{
    return {{EV_ABS, ABS_X, sample.x},
            {EV_ABS, ABS_Y, sample.y},
            {EV_ABS, ABS_PRESSURE, sample.pressure},
            {EV_ABS, ABS_TILT_X, sample.tiltX},
            {EV_ABS, ABS_TILT_Y, sample.tiltY}};
}

uint16_t toolCode(bool eraser) { return eraser ? BTN_TOOL_RUBBER : BTN_TOOL_PEN; }

}  // namespace

std::vector<InputRecord> penHover(int x, int y, bool eraser)
{
    return withReport({{EV_KEY, toolCode(eraser), 1}, {EV_ABS, ABS_X, x}, {EV_ABS, ABS_Y, y}, {EV_ABS, ABS_PRESSURE, 0}});
}

std::vector<InputRecord> penDown(const PenSample &sample, bool eraser)
{
    auto records = sampleRecords(sample);
    records.insert(records.begin(), {{EV_KEY, toolCode(eraser), 1}, {EV_KEY, BTN_TOUCH, 1}});
    return withReport(std::move(records));
}

std::vector<InputRecord> penMove(const PenSample &sample) { return withReport(sampleRecords(sample)); }

std::vector<InputRecord> penUp() { return withReport({{EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}}); }

std::vector<InputRecord> penLeave(bool eraser) { return withReport({{EV_KEY, toolCode(eraser), 0}}); }

std::vector<InputRecord> penStroke(const std::vector<PenSample> &samples, bool eraser)
{
    if (samples.empty())
        return {};
    auto records = penDown(samples.front(), eraser);
    for (size_t i = 1; i < samples.size(); ++i) {
        const auto move = penMove(samples[i]);
        records.insert(records.end(), move.begin(), move.end());
    }
    for (const auto &tail : {penUp(), penLeave(eraser)})
        records.insert(records.end(), tail.begin(), tail.end());
    return records;
}

std::vector<input_event> toInputEvents(const std::vector<InputRecord> &records)
{
    std::vector<input_event> events(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        events[i].type = records[i].type;
        events[i].code = records[i].code;
        events[i].value = records[i].value;
    }
    return events;
}

PenFifo::PenFifo(std::string path) : path_(std::move(path))
{
    if (::mkfifo(path_.c_str(), 0600) != 0)
        throw systemError("cannot create the FIFO", path_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        const auto error = systemError("cannot open the FIFO", path_);
        ::unlink(path_.c_str());
        throw error;
    }
}

PenFifo::~PenFifo()
{
    ::close(fd_);
    ::unlink(path_.c_str());
}

void PenFifo::write(const std::vector<InputRecord> &records)
{
    const auto events = toInputEvents(records);
    writeBytes(events.data(), events.size() * sizeof(input_event));
}

void PenFifo::writeBytes(const void *data, size_t size)
{
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 || size_t(written) != size)
        throw systemError("short write to the FIFO", path_);
}

}  // namespace vesk::testing
