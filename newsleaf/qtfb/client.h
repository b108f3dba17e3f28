#pragma once
// The app side of the app-screen protocol: connects to the shell's socket,
// asks for a screen of a format, maps the shared screen the shell made,
// announces changed rows and refresh wishes, and reads the shell's input
// events, orientation reports and stop request on a reader thread of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "appscreen/qtfb_protocol.h"
#include "newsleaf/base/unique_fd.h"
#include "newsleaf/qtfb/event_queue.h"
#include "veskmail/base/result.h"

namespace newsleaf::qtfb {

using vesk::base::Result;

// The shared screen and the requests that show it again: what the display
// adapter draws through.
class Screen {
public:
    virtual ~Screen() = default;
    virtual std::span<std::uint8_t> Shm() = 0;
    virtual Result<void> FullUpdate() = 0;
    virtual Result<void> PartialUpdate(int x, int y, int w, int h) = 0;
    virtual Result<void> RequestFullRefresh() = 0;
};

// Where the client finds the shell; the defaults are the protocol's.
struct Paths {
    std::string socketPath = ::qtfb::socketPath;
    std::string screenPathPrefix = ::qtfb::screenPathPrefix;
};

// QTFB_KEY as an unsigned decimal of at most 32 bits; the lowest key of the
// shell when it is missing, empty or not such a number.
std::int32_t KeyFromEnv();
std::int32_t keyFromText(const char *text);

class Client : public Screen {
public:
    // Connects, exchanges Init, maps the screen and starts the reader.
    static Result<std::unique_ptr<Client>> Connect(std::int32_t key, std::uint8_t format, const Paths &paths = {});
    ~Client() override;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    std::span<std::uint8_t> Shm() override { return {shm_, shmSize_}; }
    Result<void> FullUpdate() override;
    Result<void> PartialUpdate(int x, int y, int w, int h) override;
    Result<void> SetRefreshMode(int mode);
    Result<void> RequestFullRefresh() override;

    // The input, orientation and end of the connection, as the reader delivers them.
    EventQueue &events() { return events_; }

    // Unmaps the screen, closes its file and then the socket; the reader
    // sees the end of the connection and stops. Once; later calls do nothing.
    void Close();

private:
    Client(UniqueFd socket, UniqueFd screen, std::uint8_t *shm, std::size_t size);
    Result<void> send(const ::qtfb::ClientBytes &bytes);
    void read();

    UniqueFd fd_;
    UniqueFd shmFD_;
    std::uint8_t *shm_ = nullptr;
    std::size_t shmSize_ = 0;
    EventQueue events_;
    std::thread reader_;
    bool closed_ = false;
};

}  // namespace newsleaf::qtfb
