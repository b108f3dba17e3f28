/*
 * Gives the tests their temporary folders, scoped process settings, small file helpers, child
 * program runs and waits for file changes. Environment variables choose the scratch, build and
 * source folders, with a fallback when one is unset or empty. The scoped classes record the old
 * state in their constructor and restore it in their destructor. Waiting for a file is a folder
 * wait with an existence test, and the folder wait sleeps on inotify between looks.
 */
#include "testing/test_support.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "testing/child_program.h"

namespace vesk::testing {
namespace fs = std::filesystem;

namespace {

std::string scratchRoot()
{
    const char *scratch = std::getenv("VESK_TEST_SCRATCH");
    std::string root = scratch && *scratch ? scratch : "/tmp/vesk-test-scratch";
    fs::create_directories(root);
    return root;
}

// An empty value counts as unset, so an exported but blank variable still gives the fallback.
std::string envOr(const char *name, const std::string &fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = scratchRoot() + "/tmp-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable copy
    // that ends in a null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw for a file it cannot remove; an exception
    // leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {
void setOrUnset(const char *name, const std::optional<std::string> &value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}
}  // namespace

ScopedEnv::ScopedEnv(const char *name, std::optional<std::string> value) : name_(name)
{
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned. When there was none, old_ stays empty and the destructor removes
    // the variable, which differs from restoring an empty string. Only the pointer to the name is
    // kept, so the name must outlive this object.
    if (const char *old = std::getenv(name))
        old_ = old;
    setOrUnset(name, value);
}

ScopedEnv::~ScopedEnv()
{
    setOrUnset(name_, old_);
}

// umask() sets the new mask and returns the previous one in a single call. The mask belongs to the
// whole process, so other threads create files under it too.
ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask()
{
    ::umask(static_cast<mode_t>(old_));
}

void writeFile(const std::string &path, const std::string &content)
{
    // A bare file name has no parent, and there is then no folder to create.
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, so a caller can ask again and again for a
// file that is yet to appear, but cannot tell it from an empty one.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool fileExists(const std::string &path)
{
    std::error_code ignored;
    // Looks at the link itself, not its target, so a dangling symbolic link exists. A path that
    // cannot be examined counts as absent.
    return fs::exists(fs::symlink_status(path, ignored));
}

void makeExecutable(const std::string &path)
{
    ::chmod(path.c_str(), 0755);
}

int makeEndlessDevice(const std::string &path)
{
    // Character device 1:5 is the zero device on Linux. The process's umask still applies to the
    // 0666, and creating a device node needs the privilege for it.
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 5));
}

ProcessResult runProcess(const std::vector<std::string> &argv, const ProcessOptions &options)
{
    ChildProgram program(
        argv, ChildOptions{.env = options.env, .unsetEnv = options.unsetEnv, .workDir = options.workDir, .holdInput = true});
    program.send(options.input);
    program.closeInput();
    ProcessResult result;
    // Holds nothing when the time ran out, and that is the case in which the program is killed.
    // The exit code then becomes -1, while the signal and the output are read after the kill.
    const std::optional<int> status = program.waitForExit(options.timeout);
    if (!status) {
        result.timedOut = true;
        program.kill();
    }
    result.exitCode = status.value_or(-1);
    result.signal = program.exitSignal();
    result.out = program.out();
    result.err = program.err();
    return result;
}

bool waitForFolderChange(const std::string &folder, const std::function<bool()> &ready,
                         std::chrono::milliseconds timeout)
{
    // Non-blocking, so that the loop that drains the events below ends when the queue is empty
    // instead of hanging.
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (events < 0)
        throw std::runtime_error("inotify_init1 failed: " + std::string(std::strerror(errno)));
    constexpr std::uint32_t changes = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool done = false;
    for (;;) {
        // The folder, or while it does not exist yet the folders on the way
        // to it, from the deepest that exists down: each is watched before
        // the next is looked for, and all before ready() is asked, so no
        // change in between is missed.
        fs::path watched = folder;
        while (!fs::is_directory(watched) && watched != watched.parent_path())
            watched = watched.parent_path();
        // With "/t" existing and "/t/made/later" wanted, this is "made/later": "/t" is watched
        // first, then "made" and "later" are tried in turn until one is missing. The watches are
        // set up anew each round, since the last change may have created the next folder.
        const fs::path below = fs::path(folder).lexically_relative(watched);
        ::inotify_add_watch(events, watched.c_str(), changes | IN_ONLYDIR);
        for (const fs::path &part : below) {
            watched /= part;
            if (::inotify_add_watch(events, watched.c_str(), changes | IN_ONLYDIR) < 0)
                break;
        }
        // Asked after the watches are set and before the time is checked, so it gets one look even
        // with a zero timeout and a last one after the wait has run out.
        done = ready();
        // Rounded up, so the wait never ends before the time out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (done || left.count() <= 0)
            break;
        pollfd wait{events, POLLIN, 0};
        if (::poll(&wait, 1, int(left.count())) > 0) {
            alignas(inotify_event) char buffer[4096];
            // The events' content does not matter, as ready() decides. They are read only to empty
            // the queue, or the next poll would return at once.
            while (::read(events, buffer, sizeof buffer) > 0) {
            }
        }
    }
    ::close(events);
    return done;
}

bool waitForFile(const std::string &path, std::chrono::milliseconds timeout)
{
    return waitForFolderChange(fs::path(path).parent_path(), [&] { return fileExists(path); }, timeout);
}

std::vector<std::string> taggedLines(const std::string &text, const std::string &tag)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(tag);
        // Cuts at the first occurrence in the line: with the tag "got:", the line "x got:a got:b"
        // gives "a got:b".
        if (at != std::string::npos)
            lines.push_back(line.substr(at + tag.size()));
    }
    return lines;
}

std::string builtProgram(const std::string &name)
{
    return envOr("VESK_BUILD_BIN", "bin") + "/" + name;
}

std::string sourcePath(const std::string &relative)
{
    return envOr("VESK_SOURCE_DIR", ".") + "/" + relative;
}

}  // namespace vesk::testing
