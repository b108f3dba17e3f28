#pragma once
// A program started by a test that keeps running while the test talks to it:
// its standard error and output are collected as they arrive, the test waits
// (bounded) for a text to appear, and the program's process group is killed
// when the test is done with it.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vesk::testing {

class ChildProgram {
public:
    // Starts argv[0] (a path) with env added to the test's environment and
    // the variables in unsetEnv removed.
    ChildProgram(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
                 const std::vector<std::string> &unsetEnv = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the collected standard error contains text; false after
    // the time-out or when the program ended without printing it.
    bool waitForError(const std::string &text, std::chrono::milliseconds timeout);

    // Sends a signal to the program (not its group).
    void signal(int number);

    // Waits for the program to end and returns its exit status, or -1 when it
    // was ended by a signal; nothing when it is still running at the time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    const std::string &err() const { return err_; }
    const std::string &out() const { return out_; }

private:
    void pump(int timeoutMs);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

}  // namespace vesk::testing
