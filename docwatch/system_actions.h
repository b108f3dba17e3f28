#pragma once
// The watcher's real outside world: the journal command, the service test
// and the detached start program.
#include <string>
#include <vector>

#include "docwatch/launch_watch.h"

namespace docwatch {

inline constexpr char journalCommand[] = "journalctl -u xochitl.service -f -n 0 -o cat 2>/dev/null";
inline constexpr char serviceTestCommand[] = "systemctl is-active --quiet vesk.service 2>/dev/null";

class SystemActions : public WatchActions {
public:
    explicit SystemActions(std::string base);

    bool serviceActive() override;
    // Starts the installation's start program in a new session and does not
    // wait for it; it is left to the system to reap.
    void startEnvironment(const std::string &launcherName) override;
    void report(const std::string &message) override;

private:
    std::string startProgram_;
};

// Feeds every line of the journal command to the launchers until its output
// ends. Returns false when the command could not be started at all.
bool followJournal(const char *command, std::vector<LauncherEntry> &table, WatchActions &actions);

}  // namespace docwatch
