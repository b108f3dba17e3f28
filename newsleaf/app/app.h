#pragma once
// The application as the program's start-up and event loop drive it: made
// once with its display and configuration, started, handed finished
// gestures and orientation reports, and asked on the way out whether PDFs
// went into the document store and to show a closing message.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "newsleaf/feeds/feeds.h"
#include "veskmail/base/context.h"
#include "veskmail/http/http.h"

namespace date {
class time_zone;
}

namespace newsleaf::app {

// A drawn screen: width x height pixels of red, green, blue and alpha bytes,
// rows of width x 4 bytes, top row first.
struct Picture {
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// Where the application's screens go.
class Display {
public:
    virtual ~Display() = default;
    // A clean refresh of the whole panel, to clear ghosting.
    virtual void DeepRefresh() = 0;
    virtual void Present(const Picture &picture) = 0;
};

struct Config {
    std::string DataDir;
    // News sources in priority order.
    std::vector<feeds::Source> Sources;
    // For feeds, articles and pictures; null: one whose every request ends within 25 s.
    std::shared_ptr<const vesk::http::Client> Client;
    // The zone of dates shown and stored; null: the device's own.
    const date::time_zone *Loc = nullptr;
    // Most stories of one refresh; 0: 50.
    int Stories = 50;
    // Age window of the items ranked; 0: 36 h.
    std::chrono::seconds MaxAge{0};
    // Age of the stored brief past which Start refreshes; 0: 30 min.
    std::chrono::seconds Stale{0};
    // The current time, for staleness and the ages shown; empty: the system clock.
    std::function<feeds::Time()> Now;
    bool FlipRotation = false;
    // The document store that saved PDFs go into; empty: they stay in the app's folder.
    std::string LibraryDir;
    // Ends the program.
    std::function<void()> OnExit;
    // Asks the system to open its updates page, then ends the program; empty
    // when the system's data folder was not named.
    std::function<void()> Updates;
    std::function<bool()> UpdateReady;
};

class App {
public:
    virtual ~App() = default;
    // Shows the first screen and starts the background work, which runs
    // under context until it is cancelled.
    virtual void Start(const vesk::base::Context &context) = 0;
    // One finished gesture, from the press point to the release point, in panel pixels.
    virtual void Release(const vesk::base::Context &context, int x0, int y0, int x1, int y1) = 0;
    // An orientation report of the shell; atStart for the one awaited before Start.
    virtual void DeviceRotation(int rotation, bool atStart) = 0;
    // Whether a PDF went into the document store during this run.
    virtual bool LibraryChanged() = 0;
    // Shows a last message on the screen before the program ends.
    virtual void Closing(const std::string &message) = 0;
    // Waits at most timeout for PDF saves still running; true when none is left.
    virtual bool WaitForSaves(std::chrono::milliseconds timeout) = 0;
    // Waits at most timeout for every other background task once the
    // context is cancelled; true when none is left.
    virtual bool WaitForTasks(std::chrono::milliseconds timeout) = 0;
};

// The renderer's panel: its size in pixels and the stories per front-page
// screen (0: the panel's own number).
void SetDevice(int width, int height);
void SetPerPage(int perPage);

std::unique_ptr<App> New(Display &display, Config config);

}  // namespace newsleaf::app
