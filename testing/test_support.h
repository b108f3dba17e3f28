#pragma once
// Helpers shared by the tests: a private temporary folder per test, small
// file helpers, and running a program with a time limit while capturing its
// output. Nothing here touches paths outside the folders it is given.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::testing {

// A fresh folder under the test's scratch area, removed when it goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Sets (or, with nullopt, removes) an environment variable for one scope and
// puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<std::string> value);
    // A null value removes the variable.
    ScopedEnv(const char *name, const char *value)
        : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

// Sets the process's file-creation mask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    unsigned old_;
};

// Writes content to path, creating the parent folders.
void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
bool fileExists(const std::string &path);
void makeExecutable(const std::string &path);
// Makes path a device that reads as endless zeros, as /dev/zero does, but of
// its own: a write through it or a rename over it never reaches the
// machine's /dev/zero, as a link to that would. 0, or -1 with errno.
int makeEndlessDevice(const std::string &path);

// Waits until ready() holds, looking again each time something in folder is
// created, written, moved in or removed, at most timeout; false when it
// still does not hold then. The folder need not exist yet.
bool waitForFolderChange(const std::string &folder, const std::function<bool()> &ready,
                         std::chrono::milliseconds timeout);
// Waits until path exists.
bool waitForFile(const std::string &path, std::chrono::milliseconds timeout);

struct ProcessResult {
    int exitCode = -1;     // exit status, or -1 when killed by a signal / time-out
    int signal = 0;        // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::map<std::string, std::string> env = {};  // added to (or replacing in) the current environment
    std::vector<std::string> unsetEnv = {};
    std::string input = {};                       // written to standard input, which is then closed
    std::string workDir = {};
    std::chrono::milliseconds timeout{60000};
};

// Runs argv[0] (looked up on PATH) as a ChildProgram and waits for it, at
// most options.timeout; a program still running then is killed. Either way
// nothing it started is left running.
ProcessResult runProcess(const std::vector<std::string> &argv, const ProcessOptions &options = {});

// The text after tag on every line of text that holds it, in order.
std::vector<std::string> taggedLines(const std::string &text, const std::string &tag);

// Path of a program built by this project (the build's bin folder).
std::string builtProgram(const std::string &name);
// Path of a file in the source tree.
std::string sourcePath(const std::string &relative);

}  // namespace vesk::testing
