// The program runner of the tests: nothing a program starts outlives it,
// input and output flow both ways without blocking each other.
#include "testing/child_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace {

using namespace std::chrono_literals;
using vesk::testing::ChildOptions;
using vesk::testing::ChildProgram;

// True once the process is gone (or already was): its pidfd turns readable
// when it ends.
bool ends(pid_t pid, std::chrono::milliseconds timeout)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd wait{fd, POLLIN, 0};
    const bool ended = ::poll(&wait, 1, int(timeout.count())) == 1;
    ::close(fd);
    return ended;
}

// The pid a shell printed on its first line of output.
pid_t firstLinePid(const std::string &out)
{
    return pid_t(std::stol(out.substr(0, out.find('\n'))));
}

TEST(ChildProgram, AHelperGoesWithTheProgram)
{
    const struct {
        const char *name;
        const char *script;  // prints the helper's pid first
        bool programEnds;    // or the object goes away while the program runs
    } cases[] = {
        {"program ends on its own", "sleep 300 & echo $!", true},
        {"program still running", "sleep 300 & echo $!; wait", false},
    };
    for (const auto &c : cases) {
        pid_t helper = -1;
        {
            ChildProgram program({"/bin/sh", "-c", c.script});
            ASSERT_TRUE(program.waitFor([&] { return program.out().find('\n') != std::string::npos; }, 10s))
                << c.name;
            helper = firstLinePid(program.out());
            if (c.programEnds) {
                EXPECT_EQ(program.waitForExit(10s), 0) << c.name;
                EXPECT_TRUE(ends(helper, 10s)) << c.name << ": the helper outlived the program";
            }
        }
        EXPECT_TRUE(ends(helper, 10s)) << c.name << ": the helper outlived the object";
    }
}

TEST(ChildProgram, RunProcessDoesNotWaitForAHelperThatHoldsItsOutput)
{
    const auto started = std::chrono::steady_clock::now();
    vesk::testing::ProcessOptions options;
    options.timeout = 30s;
    const auto result = vesk::testing::runProcess({"/bin/sh", "-c", "sleep 300 & echo $!"}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(ends(firstLinePid(result.out), 10s));
}

TEST(ChildProgram, InputAndOutputFlowTogether)
{
    // More than a pipe holds in either direction, so a runner that wrote all
    // input before reading output would block forever.
    std::string text;
    for (int line = 0; text.size() < 1'000'000; ++line)
        text += "line " + std::to_string(line) + "\n";
    ChildProgram program({"cat"}, ChildOptions{.holdInput = true});
    program.send(text);
    program.closeInput();
    ASSERT_EQ(program.waitForExit(30s), 0);
    EXPECT_EQ(program.out(), text);

    const auto result = vesk::testing::runProcess({"cat"}, {.input = text});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, text);
}

TEST(ChildProgram, ReportsHowItEnded)
{
    const struct {
        const char *script;
        int status;
        int signal;
    } cases[] = {
        {"exit 3", 3, 0},
        {"echo gone >&2; kill -9 $$", -1, 9},
    };
    for (const auto &c : cases) {
        ChildProgram program({"/bin/sh", "-c", c.script});
        EXPECT_EQ(program.waitForExit(10s), c.status) << c.script;
        EXPECT_EQ(program.exitSignal(), c.signal) << c.script;
    }
    const auto missing = vesk::testing::runProcess({"/nonexistent/program"});
    EXPECT_EQ(missing.exitCode, 127);
}

TEST(ChildProgram, ATimeOutKillsTheProgram)
{
    ChildProgram program({"/bin/sh", "-c", "echo started; exec sleep 300"});
    ASSERT_TRUE(program.waitFor([&] { return program.out() == "started\n"; }, 10s));
    EXPECT_FALSE(program.waitForExit(100ms).has_value());
    program.kill();
    EXPECT_EQ(program.exitSignal(), 9);

    const auto result = vesk::testing::runProcess({"/bin/sh", "-c", "exec sleep 300"}, {.timeout = 200ms});
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, 9);
}

}  // namespace
