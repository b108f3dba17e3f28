/*
 * Runs a child process over pipes and a pidfd, all watched by one poll loop. start() forks and
 * prepares the descriptors; after that output is read in pump(), which waitFor() and waitForExit()
 * repeat until their condition or deadline is met. Between such calls output stays in the pipes
 * and queued input may stand still. A program's own end, seen through the pidfd, and kill() both
 * lead to finish(), which collects the status and sets ended_. Nothing here locks, so one thread
 * should use an object at a time.
 */
#include "testing/child_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vesk::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The order decides conflicts: inherited entries first, then removals, then additions. A name that
// is both in unsetEnv and in env ends up set. Inherited entries without "=" are dropped.
std::vector<std::string> mergedEnvironment(const ChildOptions &options)
{
    std::map<std::string, std::string> merged;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto &name : options.unsetEnv)
        merged.erase(name);
    for (const auto &[name, value] : options.env)
        merged[name] = value;
    std::vector<std::string> entries;
    for (const auto &[name, value] : merged)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into texts, which must outlive the list and stay unchanged. exec needs the
// null pointer at the end.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    for (auto &text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// The -1 makes a second call do nothing and tells pump() to leave the descriptor out.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Never below zero, because poll() takes a negative time-out as waiting without limit.
std::chrono::milliseconds leftUntil(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string> &argv, const ChildOptions &options)
{
    start(argv, options);
}

ChildProgram::ChildProgram(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                           const std::vector<std::string> &unsetEnv)
{
    start(argv, ChildOptions{.env = env, .unsetEnv = unsetEnv});
}

void ChildProgram::start(const std::vector<std::string> &argv, const ChildOptions &options)
{
    // Everything the child needs is made before the fork: a test may run
    // threads, and the child may only make async-signal-safe calls.
    std::vector<std::string> envStrings = mergedEnvironment(options);
    std::vector<char *> envp = pointers(envStrings);
    std::vector<std::string> args = argv;
    std::vector<char *> argp = pointers(args);
    const pid_t parent = ::getpid();

    // The -1 values let the failure path close just what was opened. Close-on-exec keeps the pipe
    // ends themselves out of the started program; the copies dup2() makes for 0, 1 and 2 do not
    // carry the flag.
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if ((options.holdInput && ::pipe2(inPipe, O_CLOEXEC) != 0) || ::pipe2(outPipe, O_CLOEXEC) != 0
        || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int input = options.holdInput ? inPipe[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(input, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers a parent that dies after prctl(). If it died earlier the child
        // already has another parent, so the pids differ.
        if (::getppid() != parent)
            ::_exit(127);  // the test died before the line above
        // The test's own signal set-up is not the program's.
        sigset_t none;
        // Blocked and ignored signals survive exec, and an earlier start() with holdInput leaves
        // SIGPIPE ignored in this process.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // The fork has already succeeded, so trouble from here on shows as an exit status: 126 for
        // the folder, 127 for a program that cannot be run.
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)
            ::_exit(126);
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    // Both sides of the fork call setpgid(), so the group exists before either goes on, whichever
    // runs first.
    exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The write ends had to be closed here, since read() reports the end once no writer is left.
    // Non-blocking reads let pump() empty a pipe without getting stuck.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
    if (options.holdInput) {
        // A program that ends before it has read everything must not end
        // the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        holdsInput_ = true;
        ::close(inPipe[0]);
        inFd_ = inPipe[1];
        ::fcntl(inFd_, F_SETFL, O_NONBLOCK);
    }
    if (exitFd_ < 0) {
        // The destructor does not run when a constructor throws, so the child is ended and
        // collected here.
        kill();
        throw std::runtime_error("pidfd_open failed");
    }
}

ChildProgram::~ChildProgram()
{
    if (!ended_)
        kill();
    closeFd(inFd_);
    closeFd(outFd_);
    closeFd(errFd_);
}

void ChildProgram::send(std::string_view text)
{
    if (!holdsInput_)
        throw std::logic_error("the program's input is not held open");
    // Text sent after closeInput(), or after the reader has gone, is dropped without an error.
    if (inFd_ >= 0 && !closeInputWhenWritten_)
        pendingInput_.append(text);
    writeInput();
}

void ChildProgram::closeInput()
{
    // With 1 MB queued and a pipe that holds 64 KB, the first write takes a part, later pump()
    // calls the rest, and the close follows the last byte.
    closeInputWhenWritten_ = true;
    writeInput();
}

void ChildProgram::writeInput()
{
    while (inFd_ >= 0 && !pendingInput_.empty()) {
        const ssize_t written = ::write(inFd_, pendingInput_.data(), pendingInput_.size());
        if (written > 0) {
            pendingInput_.erase(0, std::size_t(written));
        } else if (written < 0 && errno == EAGAIN) {
            // A full pipe: returning here skips the close below, and pump() resumes once there is
            // room. An interrupted write goes round the loop again.
            return;
        } else if (written < 0 && errno != EINTR) {
            pendingInput_.clear();  // nobody reads any more
            closeFd(inFd_);
        }
    }
    if (closeInputWhenWritten_)
        closeFd(inFd_);
}

void ChildProgram::pump(std::chrono::milliseconds timeout)
{
    pollfd fds[4];
    nfds_t count = 0;
    for (int fd : {outFd_, errFd_})
        if (fd >= 0)
            fds[count++] = {fd, POLLIN, 0};
    // Asked for just while text is queued; an empty pipe is always writable and would make poll()
    // return at once.
    if (inFd_ >= 0 && !pendingInput_.empty())
        fds[count++] = {inFd_, POLLOUT, 0};
    // Placed last, so output that is ready in the same round is read first.
    if (!ended_)
        fds[count++] = {exitFd_, POLLIN, 0};
    // An interrupted poll() also returns here; the callers loop and check their deadline again.
    if (count == 0 || ::poll(fds, count, int(timeout.count())) <= 0)
        return;
    for (nfds_t i = 0; i < count; ++i) {
        if (!fds[i].revents)
            continue;
        if (fds[i].fd == exitFd_) {
            finish();
            // The descriptors still listed in fds may be closed by now, so the loop must not go
            // on.
            return;  // finish() has read the outputs
        }
        if (fds[i].fd == inFd_) {
            writeInput();
            continue;
        }
        // A reference, so that closeFd() below resets the member itself.
        int &fd = fds[i].fd == errFd_ ? errFd_ : outFd_;
        std::string &text = fds[i].fd == errFd_ ? err_ : out_;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, std::size_t(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                // EAGAIN means empty for now; an end or another error closes the pipe for good.
                if (got == 0 || errno != EAGAIN)
                    closeFd(fd);
                break;
            }
        }
    }
}

void ChildProgram::finish()
{
    // The program has ended but is not collected yet, so its group id cannot
    // have gone to another process: whatever is left of the group goes now.
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    // Set before pump() is called below, so that pump() leaves the pidfd out and cannot enter
    // finish() again.
    ended_ = true;
    closeFd(exitFd_);
    closeFd(inFd_);
    pendingInput_.clear();
    // Its output pipes end as soon as the killed helpers are gone; one that
    // left the group may hold them longer, so the wait is bounded.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < deadline)
        pump(leftUntil(deadline));
}

bool ChildProgram::waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // done() is tested before the deadline, so output that arrives in the last pump() still counts
    // and a zero time-out still gets one test.
    while (!done()) {
        if (Clock::now() >= deadline || (outFd_ < 0 && errFd_ < 0))
            return false;
        pump(leftUntil(deadline));
    }
    return true;
}

bool ChildProgram::waitForError(const std::string &text, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return err_.find(text) != std::string::npos; }, timeout);
}

void ChildProgram::signal(int number)
{
    // Once collected, the pid may belong to another process.
    if (!ended_)
        ::kill(pid_, number);
}

std::optional<int> ChildProgram::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!ended_) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        pump(leftUntil(deadline));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int ChildProgram::exitSignal() const
{
    return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

// A program that had already ended unseen keeps its own exit status, because SIGKILL does not
// change a process that merely waits to be collected.
void ChildProgram::kill()
{
    if (ended_)
        return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it left its group
    finish();
}

}  // namespace vesk::testing
