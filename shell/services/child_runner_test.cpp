// The child runner against sh snippets: statuses, output, time-outs and
// programs that outlive their output.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <signal.h>

#include "shell/services/child_runner.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// What one run gave, together with its length in real time, which the time-out cases compare with
// their limit.
struct Outcome {
    int status;
    QByteArray output;
    qint64 tookMs;
};

Outcome run(const QStringList &args, int timeoutMs)
{
    Outcome result;
    QElapsedTimer clock;
    clock.start();
    result.status = runCommand(args, timeoutMs, &result.output);
    result.tookMs = clock.elapsed();
    return result;
}

// Nothing follows the script in the argument list, so $0 inside it is the shell's own name; the
// printf case relies on that to show that an output without a newline arrives unchanged.
QStringList sh(const char *script) { return {QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(script)}; }

TEST(RunCommand, GivesTheStatusAndTheOutput)
{
    // In the kill cases $$ is the shell's own pid, so it ends by a signal and the status is -1,
    // while anything written before still arrives.
    const struct {
        const char *script;
        int status;
        const char *output;
    } cases[] = {
        {"echo enabled", 0, "enabled\n"},
        {"exit 3", 3, ""},
        {"echo partial; exit 4", 4, "partial\n"},
        {"echo to-stderr >&2; echo out", 0, "out\n"},
        {"kill -9 $$", -1, ""},
        {"echo before; kill -TERM $$", -1, "before\n"},
        {"printf '%s' \"$0\"", 0, "sh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome result = run(sh(c.script), 5000);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output.toStdString(), c.output);
    }
}

TEST(RunCommand, AProgramThatCannotStartGives127)
{
    // A bare name goes through the search path and one with a slash is taken as a path, but both
    // fail at exec, as does the file without execute permission below. The empty list is refused
    // before any spawn, hence -1 instead of 127.
    EXPECT_EQ(runCommand({QStringLiteral("vesk-no-such-program")}, 2000), 127);
    EXPECT_EQ(runCommand({QStringLiteral("/nonexistent/dir/tool"), QStringLiteral("x")}, 2000), 127);
    TempDir dir;
    writeFile(dir.file("not-executable"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(runCommand({QString::fromStdString(dir.file("not-executable"))}, 2000), 127);
    EXPECT_EQ(runCommand({}, 2000), -1);
}

TEST(RunCommand, TimeOutsKillTheProgramAndKeepItsOutput)
{
    // The first two scripts run out of time while their output is still open, the last two after
    // it has ended, so both phases of the runner meet the 200 ms limit.
    const struct {
        const char *what;
        const char *script;
        bool expectOutput;
    } cases[] = {
        {"sleeps", "sleep 10", false},
        {"keeps writing", "yes", true},
        // Output closed early, the program still running: the wait for it
        // counts against the same time limit.
        {"closes its output and sleeps", "exec >&-; sleep 10", false},
        {"writes then closes its output", "echo early; exec >&-; sleep 10", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome result = run(sh(c.script), 200);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(!result.output.isEmpty(), c.expectOutput);
        EXPECT_LT(result.tookMs, 3000) << "the program was not killed at its time-out";
        // The lower bound tells a real time-out from a run that failed at once, which would give
        // -1 as well.
        EXPECT_GE(result.tookMs, 190);
    }
    QByteArray output;
    runCommand(sh("yes"), 200, &output);
    EXPECT_TRUE(output.startsWith("y\ny\ny\n"));
    // Each line of yes is two bytes, the letter and the newline, so an odd size would mean that a
    // byte was lost.
    EXPECT_EQ(output.size() % 2, 0) << "the output is kept whole up to the kill";
}

TEST(RunCommand, NothingIsLeftRunning)
{
    TempDir dir;
    const std::string pidFile = dir.file("pid");
    // The pid is written before the output is closed, so the runner is already waiting for the
    // program's end when the 300 ms run out.
    const std::string script = "echo $$ > '" + pidFile + "'; exec >&-; sleep 30";
    EXPECT_EQ(runCommand(sh(script.c_str()), 300), -1);
    const int pid = std::stoi(readFile(pidFile));
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
    // has reaped still exists, so this checks the reaping as well as the kill.
    EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
}

TEST(RunCommand, AChildThatClosesItsOutputAndEndsInTimeCounts)
{
    // The output ends about 0.2 seconds before the program does, so the 6 has to come from the
    // waiting phase, well within the 3 seconds.
    const Outcome result = run(sh("exec >&-; sleep 0.2; exit 6"), 3000);
    EXPECT_EQ(result.status, 6);
}

}  // namespace
