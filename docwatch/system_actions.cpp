#include "docwatch/system_actions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace docwatch {

SystemActions::SystemActions(std::string base) : startProgram_(std::move(base) + "/bin/vesk-start") {}

bool SystemActions::serviceActive()
{
    const int status = std::system(serviceTestCommand);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SystemActions::startEnvironment(const std::string &launcherName)
{
    // Everything the grandchild needs is prepared before forking.
    std::string program = startProgram_;
    std::string argument = launcherName;
    char *argv[] = {program.data(), argument.data(), nullptr};

    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        // The middle process exits at once, so the start program is adopted
        // by the system and never lingers as our zombie.
        if (fork() != 0)
            _exit(0);
        setsid();
        execv(argv[0], argv);
        _exit(127);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void SystemActions::report(const std::string &message)
{
    std::fprintf(stderr, "vesk-docwatch: %s\n", message.c_str());
}

bool followJournal(const char *command, std::vector<LauncherEntry> &table, WatchActions &actions)
{
    // Close-on-exec keeps the journal pipe out of the start program.
    std::FILE *journal = popen(command, "re");
    if (!journal)
        return false;
    readJournal(journal, table, actions);
    pclose(journal);
    return true;
}

}  // namespace docwatch
