#pragma once
// The capture task: maps the display bridge's framebuffer, diffs it against
// the last frame sent and hands the patches to every viewer.

#include "veskmail/cmd/vesk-share/viewers.h"

#include <sys/types.h>

#include <chrono>
#include <string>

namespace vesk::share {

// A read-only shared mapping of exactly one frame, with the file's identity.
class Mapping {
public:
    Mapping() = default;
    Mapping(Mapping &&other) noexcept { *this = std::move(other); }
    Mapping &operator=(Mapping &&other) noexcept;
    ~Mapping();

    // Nothing when the file is missing, too small or cannot be mapped.
    static std::optional<Mapping> open(const std::string &path, size_t bytes);
    const uint8_t *data() const { return data_; }
    bool sameFile(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }

private:
    const uint8_t *data_ = nullptr;
    size_t bytes_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

struct CaptureTimes {
    std::chrono::milliseconds tick{50};
    std::chrono::milliseconds idleExtra{200};
    std::chrono::milliseconds retry{1000};
};

class Capture {
public:
    Capture(std::string path, Viewers &viewers, CaptureTimes times = {})
        : path_(std::move(path)), viewers_(viewers), times_(times) {}

    // Never returns.
    [[noreturn]] void run();

    // The steps of run(), for tests that drive passes one by one.
    bool start();
    void pass();

private:
    bool remapIfReplaced();

    std::string path_;
    Viewers &viewers_;
    CaptureTimes times_;
    std::optional<Mapping> map_;
    std::vector<uint8_t> last_;
    uint64_t tick_ = 0;
};

}  // namespace vesk::share
