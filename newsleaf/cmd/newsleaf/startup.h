#pragma once
// newsleaf's start-up, event loop and way out, as one call that main makes
// and tests make with their own seams.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "newsleaf/app/app.h"
#include "newsleaf/cmd/newsleaf/reload_library.h"
#include "newsleaf/qtfb/client.h"

namespace newsleaf {

// What the program reaches outside itself; the defaults are the device's.
struct Seams {
    qtfb::Paths paths;
    // Prefixes the device-tree and display files read to find the panel.
    std::string deviceRoot;
    std::string resolvConf = "/etc/resolv.conf";
    // The folder of the running program, the data folder's default; empty
    // when it cannot be found.
    std::function<std::string()> programFolder;
    std::function<std::unique_ptr<app::App>(app::Display &, app::Config)> newApp = app::New;
    std::chrono::milliseconds orientationWait{400};
    // How long the way out waits for PDF saves, and then for every other
    // background task once the work is cancelled.
    std::chrono::milliseconds saveWait{10000};
    std::chrono::milliseconds taskWait{5000};
    ReloadSeams reload = realReloadSeams();
    // Ends the process at once, threads and all; only when a background task
    // is stuck past its bound.
    std::function<void(int status)> endNow;
};

// The whole run; the exit status: 0 after a normal end, 1 after a fatal
// error, 2 after a bad command line.
int run(const std::vector<std::string> &args, const Seams &seams = {});

// The folder of /proc/self/exe; empty when it cannot be read.
std::string runningProgramFolder();

}  // namespace newsleaf
