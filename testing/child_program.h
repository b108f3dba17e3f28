#pragma once
// A program started by a test that keeps running while the test talks to it:
// its standard error and output are collected as they arrive, the test waits
// (bounded) for what it expects, and input can be fed to it.
//
// The program leads a process group of its own, and the whole group is
// killed: as soon as the program is seen to end, and when the object goes
// away. So no helper it started (a fake journal follower, say) outlives the
// test. It is also killed when the thread that started it dies, so a test
// killed by its time-out leaves nothing behind; start it from the thread that
// owns the object.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vesk::testing {

struct ChildOptions {
    std::map<std::string, std::string> env = {};  // added to (or replacing in) the test's environment
    std::vector<std::string> unsetEnv = {};       // removed from it
    std::string workDir = {};                     // empty: the test's own
    // Standard input is a pipe that stays open for send() until closeInput();
    // otherwise it reads as empty.
    bool holdInput = false;
};

class ChildProgram {
public:
    // Starts argv[0] (a path, or a name looked up on PATH); throws
    // std::runtime_error when it cannot be started.
    ChildProgram(const std::vector<std::string> &argv, const ChildOptions &options);
    ChildProgram(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
                 const std::vector<std::string> &unsetEnv = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    pid_t pid() const { return pid_; }

    // Queues text for standard input (holdInput only); it is written while
    // the test waits, so a program that answers as it reads cannot block both.
    void send(std::string_view text);
    // Closes standard input once everything sent is written.
    void closeInput();

    // Collects output until done() holds; false after the time-out, or when
    // the program closed its outputs without done() holding.
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    // Waits until the collected standard error contains text.
    bool waitForError(const std::string &text, std::chrono::milliseconds timeout);

    // Sends a signal to the program (not its group).
    void signal(int number);

    // Waits for the program to end and returns its exit status, or -1 when it
    // was ended by a signal; nothing when it is still running at the time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // The signal that ended the program, 0 when it exited or still runs.
    int exitSignal() const;
    // Kills the group at once and collects the program.
    void kill();

    const std::string &err() const { return err_; }
    const std::string &out() const { return out_; }

private:
    void start(const std::vector<std::string> &argv, const ChildOptions &options);
    // Waits at most timeout for output, room for input, or the program's end,
    // and handles what came.
    void pump(std::chrono::milliseconds timeout);
    void writeInput();
    // Once the program has ended: kills what is left of its group, collects
    // the program and reads what its output pipes still hold.
    void finish();

    pid_t pid_ = -1;
    int exitFd_ = -1;  // pidfd: readable once the program has ended
    bool ended_ = false;
    int status_ = 0;
    bool holdsInput_ = false;
    int inFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string pendingInput_;
    bool closeInputWhenWritten_ = false;
    std::string out_;
    std::string err_;
};

}  // namespace vesk::testing
