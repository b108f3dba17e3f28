#include "testing/child_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vesk::testing {

ChildProgram::ChildProgram(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                           const std::vector<std::string> &unsetEnv)
{
    std::map<std::string, std::string> merged;
    for (char **entry = environ; *entry; ++entry) {
        std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto &name : unsetEnv)
        merged.erase(name);
    for (const auto &[name, value] : env)
        merged[name] = value;
    std::vector<std::string> envStrings;
    for (const auto &[name, value] : merged)
        envStrings.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (auto &text : envStrings)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (auto &text : args)
        argp.push_back(text.data());
    argp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        setpgid(0, 0);
        environ = envp.data();
        execv(argp[0], argp.data());
        _exit(127);
    }
    setpgid(pid_, pid_);
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProgram::~ChildProgram()
{
    if (!exited_) {
        // The group goes too: helpers the program started (a journal
        // follower, say) must not outlive the test.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

void ChildProgram::pump(int timeoutMs)
{
    pollfd fds[2];
    int count = 0;
    if (outFd_ >= 0)
        fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0)
        fds[count++] = {errFd_, POLLIN, 0};
    if (count == 0) {
        poll(nullptr, 0, timeoutMs);
        return;
    }
    if (poll(fds, count, timeoutMs) <= 0)
        return;
    char buffer[8192];
    for (int i = 0; i < count; ++i) {
        if (!fds[i].revents)
            continue;
        const bool isErr = fds[i].fd == errFd_;
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            (isErr ? err_ : out_).append(buffer, static_cast<std::size_t>(got));
        } else {
            close(fds[i].fd);
            (isErr ? errFd_ : outFd_) = -1;
        }
    }
}

bool ChildProgram::waitForError(const std::string &text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (err_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (errFd_ < 0 && outFd_ < 0))
            return false;
        pump(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    return true;
}

void ChildProgram::signal(int number)
{
    if (!exited_)
        kill(pid_, number);
}

std::optional<int> ChildProgram::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        pump(20);
    }
    // Collect what the program wrote before it ended.
    for (int round = 0; round < 100 && (errFd_ >= 0 || outFd_ >= 0); ++round)
        pump(20);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace vesk::testing
