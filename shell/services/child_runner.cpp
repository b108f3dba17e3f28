/*
 * Spawns a program with its standard output on a pipe, gathers what it writes and turns the way it
 * ended into one integer. One deadline, counted from just after the spawn, covers two phases:
 * reading until the pipe ends, then asking for the child's status until it has ended. Running out
 * of time in either phase sets timedOut, which leads to the kill before the final reap.
 */
#include "shell/services/child_runner.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/monotonic_clock.h"
#include "common/unique_fd.h"

extern char **environ;

namespace {

// Ties the set-up and release of the spawn's file actions to a scope, so that the early returns of
// runCommand release them too. Copying is ruled out because two owners would destroy the same
// object twice.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Exec failures reach the parent as the spawn's error; the child itself has
// then already ended. Only a lack of resources means it never existed.
bool programDidNotStart(int error)
{
    return error != EAGAIN && error != ENOMEM;
}

// The exit code when the program ended by itself, so exit 3 gives 3; a program ended by a signal
// gives -1.
int statusOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blocks until the child has ended. A signal arriving in this process can interrupt the wait with
// EINTR, and only then is it repeated.
void reap(pid_t child, int *status)
{
    while (::waitpid(child, status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int runCommand(const QStringList &args, int timeoutMs, QByteArray *output)
{
    if (args.isEmpty())
        return -1;
    int ends[2];
    // Close-on-exec keeps both original ends out of the program; the copy that dup2 makes on its
    // standard output does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    if (devNull.valid())
        ::posix_spawn_file_actions_adddup2(actions.get(), devNull.get(), STDERR_FILENO);

    // argv only points into these byte arrays, so they have to live until the spawn call has
    // returned.
    std::vector<QByteArray> storage;
    storage.reserve(std::size_t(args.size()));
    std::vector<char *> argv;
    for (const QString &arg : args) {
        storage.push_back(QFile::encodeName(arg));
        argv.push_back(storage.back().data());
    }
    argv.push_back(nullptr);

    pid_t child = -1;
    const int error = ::posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ);
    // The parent's own write end must be closed before reading. While it is open the pipe never
    // reports its end, and even a program that has finished would run into the time-out.
    writeEnd.reset();
    if (error != 0)
        return programDidNotStart(error) ? 127 : -1;

    const MonotonicClock &clock = MonotonicClock::steady();
    const qint64 start = clock.nowMs();
    const auto remainingMs = [&] { return timeoutMs - (clock.nowMs() - start); };
    QByteArray buffer;
    bool timedOut = false;
    for (;;) {
        const qint64 remaining = remainingMs();
        // Tested before each poll, so a program that writes without pause cannot outrun the limit.
        // It also keeps negative values from poll, which would take them as no limit at all.
        if (remaining < 1) {
            timedOut = true;
            break;
        }
        pollfd watch{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&watch, 1, int(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        char block[512];
        const ssize_t got = ::read(readEnd.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that no one holds the write end any more, which can happen well before the
        // program itself ends.
        if (got <= 0)
            break;
        buffer.append(block, got);
    }
    readEnd.reset();

    int status = 0;
    // The output has ended, but the program may go on: it still gets only
    // the rest of its time.
    while (!timedOut) {
        // WNOHANG gives 0 while the child runs, so the loop looks again every 5 ms instead of
        // blocking beyond the limit.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            // The child is reaped and its pid may be given to another process; -1 keeps the kill
            // and the second wait below away from it.
            child = -1;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        if (remainingMs() < 1)
            timedOut = true;
        else
            MonotonicClock::steady().sleepMs(5);
    }
    if (child > 0) {
        if (timedOut)
            ::kill(child, SIGKILL);
        reap(child, &status);
    }
    if (output)
        *output = buffer;
    return timedOut ? -1 : statusOf(status);
}
