#pragma once
// What one line of the stock application's journal means for the launchers.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "docwatch/launchers.h"

namespace docwatch {

enum class JournalEvent { None, Open, Close };

// An opening wins over a closing when a line carries the markers of both.
JournalEvent classifyJournalLine(std::string_view line);

// The outside world as the watcher sees it, so the decisions can be tested
// without a journal, a service manager or a start program.
class WatchActions {
public:
    virtual ~WatchActions() = default;
    // True only when the environment's service is known to be running.
    virtual bool serviceActive() = 0;
    virtual void startEnvironment(const std::string &launcherName) = 0;
    // One line of the watcher's report, without its tag.
    virtual void report(const std::string &message) = 0;
};

// Applies one journal line to every launcher whose id it mentions.
void handleJournalLine(std::string_view line, std::vector<LauncherEntry> &table, WatchActions &actions);

// Feeds every line of an open journal stream to the launchers until it ends;
// a line longer than maxJournalPiece characters comes in several pieces.
inline constexpr int maxJournalPiece = 4095;
void readJournal(std::FILE *journal, std::vector<LauncherEntry> &table, WatchActions &actions);

}  // namespace docwatch
