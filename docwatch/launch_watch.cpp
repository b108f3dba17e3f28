/*
 * Turns journal lines into actions: a line is classified by its markers, then applied to each
 * launcher whose id it contains. The open flag in the caller's table carries the state from one
 * line to the next, so lines must be handled in journal order.
 */
#include "docwatch/launch_watch.h"

namespace docwatch {

JournalEvent classifyJournalLine(std::string_view line)
{
    if (line.find("EntityOpen::open") != std::string_view::npos)
        return JournalEvent::Open;
    if (line.find("now exiting") != std::string_view::npos && line.find("worker on ") != std::string_view::npos)
        return JournalEvent::Close;
    return JournalEvent::None;
}

void handleJournalLine(std::string_view line, std::vector<LauncherEntry> &table, WatchActions &actions)
{
    const JournalEvent event = classifyJournalLine(line);
    if (event == JournalEvent::None)
        return;
    for (LauncherEntry &entry : table) {
        if (line.find(entry.id) == std::string_view::npos)
            continue;
        if (event == JournalEvent::Open) {
            entry.open = true;
            actions.report(entry.name + " opened");
            // The flag is set and reported again even if the launcher was already open.
            continue;
        }
        // A closing counts only after a seen opening, so a repeated closing line starts nothing.
        if (!entry.open)
            continue;
        entry.open = false;
        actions.report(entry.name + " closed");
        if (actions.serviceActive()) {
            actions.report("Vellora is already running: ignored");
        } else {
            actions.report("opening " + entry.name);
            actions.startEnvironment(entry.name);
        }
    }
}

void readJournal(std::FILE *journal, std::vector<LauncherEntry> &table, WatchActions &actions)
{
    // The extra byte holds the terminating null, as fgets reads at most one character less than
    // the size it is given.
    char piece[maxJournalPiece + 1];
    while (std::fgets(piece, sizeof piece, journal))
        handleJournalLine(piece, table, actions);
}

}  // namespace docwatch
