#pragma once
// Where a program's JSON lines go. Lines of concurrent requests must never
// mix, so each line is written whole, in one write, under one lock; after
// close() nothing more is written (the program is on its way out).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::base {

class LineSink {
public:
    virtual ~LineSink() = default;
    // Writes line and a line feed; false when the line was not written
    // (closed, or the reader went away).
    virtual bool writeLine(std::string_view line) = 0;
    virtual void close() = 0;
};

// A sink that keeps every line in memory, in order, for one reader on the
// writer's own thread.
class KeptLines : public LineSink {
public:
    bool writeLine(std::string_view line) override {
        lines.emplace_back(line);
        return true;
    }
    void close() override {}
    std::vector<std::string> lines;
};

// A sink on a file descriptor (standard output), unbuffered.
class FdLineSink : public LineSink {
public:
    explicit FdLineSink(int fd) : fd_(fd) {}
    bool writeLine(std::string_view line) override;
    void close() override;

private:
    int fd_;
    std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace vesk::base
