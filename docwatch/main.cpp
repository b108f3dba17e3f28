// vesk-docwatch: starts the environment when a launcher document of the
// stock application is opened there and closed again.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "docwatch/launchers.h"
#include "docwatch/system_actions.h"

// Reads the launcher table once, then follows the journal without end, handing the same table by
// reference to each run. An empty or unreadable table is reported but does not stop the loop.
int main(int argc, char **argv)
{
    const std::string base = argc > 1 ? argv[1] : "/home/root/vesk";
    docwatch::SystemActions actions(base);

    std::vector<docwatch::LauncherEntry> table;
    if (std::FILE *list = docwatch::openLaunchers(docwatch::launchersPath(base))) {
        table = docwatch::readLaunchers(list);
        std::fclose(list);
        actions.report(std::to_string(table.size()) + " launcher document(s)");
        if (table.empty())
            actions.report("nothing to watch");
    } else {
        actions.report("nothing to watch");
    }

    for (;;) {
        // False only when popen fails. A missing journalctl still starts a shell whose output ends
        // at once, so that takes the shorter pause.
        if (!docwatch::followJournal(docwatch::journalCommand, table, actions)) {
            actions.report("can't read reMarkable's log, trying again");
            sleep(10);
            continue;
        }
        actions.report("reMarkable's log ended, following it again");
        sleep(2);
    }
}
