#pragma once
// On the way out, when PDFs went into the stock document store, the stock
// interface is restarted through XOVI's start script so that they show up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "newsleaf/app/app.h"

namespace newsleaf {

struct CommandOutcome {
    // Why the command failed ("exit status 1"); nothing when it succeeded.
    std::optional<std::string> error;
    // Its standard output and error together.
    std::string output;
};
using CommandRunner = std::function<CommandOutcome(const std::vector<std::string> &argv)>;

// Runs argv[0] (looked up on PATH) and waits for it, collecting its output.
CommandOutcome runCommand(const std::vector<std::string> &argv);

struct ReloadSeams {
    std::function<void(std::chrono::milliseconds)> pause;
    std::function<std::int64_t()> unixSeconds;
    CommandRunner run = runCommand;
};
ReloadSeams realReloadSeams();

void reloadLibrary(app::App &app, const std::string &script, const ReloadSeams &seams);

}  // namespace newsleaf
