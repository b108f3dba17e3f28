#pragma once
// A stand-in for the display bridge in the display client's tests: a shared
// framebuffer file and a refresh socket in a private folder. A thread of its
// own accepts clients, records every request together with the pixels it
// names as they were when it arrived, and acknowledges when asked.
#include <QRect>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panel/swtfb_wire.h"
#include "testing/test_support.h"

class FakeSwtfbServer {
public:
    struct Request {
        QRect rect;  // as sent: left, top, width, height
        std::uint32_t mode = 0;
        bool wantAck = false;
        std::vector<std::uint16_t> pixels;  // the rectangle's RGB565 words, row by row

        // Every pixel of the rectangle has this value.
        bool uniform(std::uint16_t value) const;
    };

    // framebufferBytes: the file's size; by default the panel's.
    explicit FakeSwtfbServer(QSize panel, std::size_t framebufferBytes = 0);
    ~FakeSwtfbServer();
    FakeSwtfbServer(const FakeSwtfbServer &) = delete;
    FakeSwtfbServer &operator=(const FakeSwtfbServer &) = delete;

    const std::string &framebufferPath() const { return framebufferPath_; }
    const std::string &socketPath() const { return socketPath_; }

    // Every request sent so far, in order. Waits (bounded) until the server
    // thread has read all bytes that clients have sent, so nothing in flight
    // is missed.
    std::vector<Request> requests();
    // requests() and forget them.
    std::vector<Request> take();
    // Closes every client connection, as a bridge that went away.
    void closeClients();
    // Sends bytes to every client unasked.
    void sendToClients(const std::string &bytes);
    // The framebuffer's current RGB565 value at a pixel.
    std::uint16_t pixel(int x, int y) const;

private:
    void run();
    bool drained();
    void handle(int client, const swtfb::RequestBytes &bytes);

    QSize panel_;
    vesk::testing::TempDir dir_;
    std::string framebufferPath_;
    std::string socketPath_;
    int listener_ = -1;
    int stop_ = -1;
    int framebuffer_ = -1;
    std::mutex mutex_;
    std::condition_variable handled_;  // after every round of the server thread
    std::vector<int> clients_;
    std::vector<std::vector<unsigned char>> buffers_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// Short name of a mode for readable test expectations.
std::string modeName(std::uint32_t mode);
