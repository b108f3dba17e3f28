/*
 * Leaves a restart to systemd when the application reports a changed library, with a closing
 * message on screen meanwhile. reloadLibrary takes its sleep, its clock and its command runner
 * from ReloadSeams, and realReloadSeams fills these with the real ones, runCommand among them. A
 * command's failure comes back as text in CommandOutcome and goes to the log, so the way out
 * carries on whatever happens here.
 */
#include "newsleaf/cmd/newsleaf/reload_library.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "newsleaf/base/log.h"
#include "newsleaf/base/unique_fd.h"
#include "veskmail/base/fd_io.h"
#include "veskmail/base/quote.h"

extern char **environ;

namespace newsleaf {

CommandOutcome runCommand(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copies that dup2 puts on
    // its output and error, which do not inherit the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {fmt::format("pipe: {}", std::strerror(errno)), ""};
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child must hold the last write end, or the read below would not see the end of the
    // stream.
    writeEnd.reset();
    if (spawned != 0)
        return {fmt::format("exec: {}: {}", vesk::base::quote(argv[0]), std::strerror(spawned)), ""};
    CommandOutcome outcome;
    // Read before waiting: a child that fills the pipe blocks until it is drained, so waiting
    // first could hang both.
    vesk::base::readAll(readEnd.get(), outcome.output);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        outcome.error = fmt::format("exit status {}", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        outcome.error = fmt::format("signal: {}", strsignal(WTERMSIG(status)));
    return outcome;
}

ReloadSeams realReloadSeams()
{
    return {[](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
            [] { return std::int64_t(std::time(nullptr)); }, runCommand};
}

void reloadLibrary(app::App &app, const std::string &script, const ReloadSeams &seams)
{
    using std::chrono::milliseconds;
    if (!app.LibraryChanged())
        return;
    struct stat status {};
    if (::stat(script.c_str(), &status) != 0) {
        log::linef("xovi start script {} not found; not restarting", script);
        app.Closing("PDFs saved. They appear in My Files after the next restart.");
        seams.pause(milliseconds(2500));
        return;
    }
    app.Closing("Adding saved PDFs to My Files...");
    seams.pause(milliseconds(1500));
    // --no-block returns without waiting for the script, which runs in a unit of its own and so
    // outlives this program. The seconds in the unit's name keep one run's unit apart from the
    // next.
    const CommandOutcome outcome = seams.run({"systemd-run", fmt::format("--unit=newsleaf-reload-{}", seams.unixSeconds()),
                                              "--collect", "--no-block", "/bin/sh", script});
    if (outcome.error)
        log::linef("systemd-run {}: {} {}", script, *outcome.error, outcome.output);
}

}  // namespace newsleaf
