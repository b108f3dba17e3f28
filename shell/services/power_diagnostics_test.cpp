// What woke the tablet, why a suspend was refused and which processes were
// busy, over fixture trees and stat lines, and once over the real /proc.
#include <gtest/gtest.h>

#include <QString>

#include <unistd.h>

#include "shell/services/power_diagnostics.h"
#include "shell/services/proc_stat.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

QString q(const std::string &path) { return QString::fromStdString(path); }

// A null name or count leaves that file out, while "" writes an empty one, so a case can tell the
// two apart.
void addSource(const TempDir &dir, const std::string &entry, const char *name, const char *wakeups, const char *events)
{
    const std::string folder = dir.file("wakeup/" + entry);
    if (name)
        writeFile(folder + "/name", name);
    if (wakeups)
        writeFile(folder + "/wakeup_count", wakeups);
    if (events)
        writeFile(folder + "/event_count", events);
    writeFile(folder + "/active_time_ms", "0\n");
}

TEST(WakeSources, TheSnapshotCombinesBothCountsPerNamedSource)
{
    TempDir dir;
    // 2 x 1000000 + 7 makes 2000007. The line end is trimmed from the name before the entry is
    // added.
    addSource(dir, "wakeup0", "30370000.snvs:snvs-powerkey\n", "2\n", "7\n");
    // A source with an empty name file, or none at all as in wakeup2, stays out of the snapshot
    // whatever its counts are.
    addSource(dir, "wakeup1", "", "5\n", "5\n");
    addSource(dir, "wakeup2", nullptr, "5\n", "5\n");
    // Neither a count that isn't a number nor a missing one drops the source: both are 0.
    addSource(dir, "wakeup3", "alarmtimer", "x", nullptr);
    // The product is 9 x 10^18, just under the 64-bit limit of about 9.22 x 10^18. The next source
    // has a thousand times as many wake-ups and must saturate.
    addSource(dir, "wakeup4", "big", "9000000000000", "1");
    addSource(dir, "wakeup5", "huge", "9000000000000000", "1");
    const WakeSnapshot snapshot = wakeSourceCounts(q(dir.file("wakeup")));
    const WakeSnapshot expected = {{"30370000.snvs:snvs-powerkey (wakeup0)", 2000007},
                                   {"alarmtimer (wakeup3)", 0},
                                   {"big (wakeup4)", 9000000000000LL * 1000000 + 1},
                                   {"huge (wakeup5)", std::numeric_limits<qint64>::max()}};
    EXPECT_EQ(snapshot, expected);

    // Moves the combined value from 2000007 to 2000008.
    writeFile(dir.file("wakeup/wakeup0/event_count"), "8\n");
    EXPECT_NE(wakeSourceCounts(q(dir.file("wakeup"))), snapshot) << "a moved event count alone is a change";
}

TEST(WakeSources, AnEmptyOrMissingFolderHasNoSources)
{
    TempDir dir;
    addSource(dir, "", "here", "1", "1");  // files in dir/wakeup itself
    writeFile(dir.file("src/name"), "cwd source");
    // QDir takes an empty path for the working directory, so the test steps into one that has a
    // subfolder with a name file before it asks with an empty folder name.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_TRUE(wakeSourceCounts(QString()).isEmpty());
    EXPECT_TRUE(activeWakeSources(QString()).isEmpty());
    EXPECT_TRUE(wakeSourceCounts(q(dir.file("none"))).isEmpty());
    // The working directory belongs to the whole process, so it is moved off the temporary one
    // before other tests run.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(WakeSources, ActiveSourcesAreThoseWithActiveTime)
{
    TempDir dir;
    // Active means that active_time_ms starts with a number above 0: "7 ms" counts, while 0, -4, a
    // blank line and a missing file don't. wakeup2 has no name file and is reported by its entry.
    // The hidden entry is passed over in spite of its 9.
    const struct {
        const char *entry;
        const char *name;
        const char *activeTime;
    } sources[] = {
        {"wakeup0", "wlan\n", "1520\n"}, {"wakeup1", "idle\n", "0\n"}, {"wakeup2", nullptr, "7 ms\n"},
        {".hidden", "hidden\n", "9\n"},   {"wakeup3", "dash\n", "-4\n"}, {"wakeup4", "none\n", nullptr},
        {"wakeup5", "blank\n", "\n"},
    };
    for (const auto &s : sources) {
        if (s.name)
            writeFile(dir.file(std::string("wakeup/") + s.entry + "/name"), s.name);
        if (s.activeTime)
            writeFile(dir.file(std::string("wakeup/") + s.entry + "/active_time_ms"), s.activeTime);
    }
    QStringList active = activeWakeSources(q(dir.file("wakeup")));
    // The order of the folder listing isn't part of what is tested.
    active.sort();
    EXPECT_EQ(active, (QStringList{"wakeup2", "wlan"}));
}

TEST(SuspendRefusal, TellsWhatTheKernelRecorded)
{
    const struct {
        // For the three kernel files null leaves the file out and "" writes an empty one; both
        // must read as nothing recorded.
        const char *device;
        const char *step;
        const char *error;
        const char *activeName;
        // Recorded parts are joined by ", " and the active sources are set off by "; ". An errno
        // of 0 is left out even beside a real step. At the end of a line spaces and a carriage
        // return are dropped, but a tab stays in the text.
        const char *text;
    } cases[] = {
        {"", "", "", nullptr, "the kernel didn't say why"},
        {nullptr, nullptr, nullptr, nullptr, "the kernel didn't say why"},
        {"", "", "0", nullptr, "the kernel didn't say why"},
        {"usb1\n", "suspend\n", "-16\n", nullptr, "failed device: usb1, step: suspend, error: -16"},
        {"", "suspend_noirq\n", "0\n", "wlan", "step: suspend_noirq; held awake by: wlan"},
        {"", "", "-11", nullptr, "error: -11"},
        {"", "", "", "wlan", "held awake by: wlan"},
        {"mmc0  \r\n", "", "", nullptr, "failed device: mmc0"},
        {"mmc0\t\n", "", "", nullptr, "failed device: mmc0\t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A new tree for each row, so that a file left out isn't supplied by the row before.
        TempDir dir;
        const auto stat = [&](const char *file, const char *value) {
            if (value)
                writeFile(dir.file(std::string("stats/") + file), value);
        };
        stat("last_failed_dev", c.device);
        stat("last_failed_step", c.step);
        stat("last_failed_errno", c.error);
        if (c.activeName) {
            writeFile(dir.file("wakeup/wakeup7/name"), c.activeName);
            writeFile(dir.file("wakeup/wakeup7/active_time_ms"), "30\n");
        }
        EXPECT_EQ(suspendRefusalReason(q(dir.file("stats")), q(dir.file("wakeup"))).toStdString(), c.text);
    }
}

TEST(SuspendRefusal, TwoActiveSourcesAreJoined)
{
    TempDir dir;
    writeFile(dir.file("stats/last_failed_dev"), "usb1\n");
    for (const char *entry : {"a", "b"}) {
        writeFile(dir.file(std::string("wakeup/") + entry + "/name"), std::string("src-") + entry);
        writeFile(dir.file(std::string("wakeup/") + entry + "/active_time_ms"), "5");
    }
    const std::string text = suspendRefusalReason(q(dir.file("stats")), q(dir.file("wakeup"))).toStdString();
    // Either order passes, since the sources come in the order the folder is listed.
    EXPECT_TRUE(text == "failed device: usb1; held awake by: src-a, src-b" || text == "failed device: usb1; held awake by: src-b, src-a")
        << text;
}

// A stat line as the kernel writes it, with the given command and times.
std::string statLine(const std::string &command, long utime, long stime)
{
    // Counted from the state letter after the command, utime is field 12 and stime field 13.
    return "4242 (" + command + ") S 1 4242 4242 0 -1 4194560 1200 0 3 0 " + std::to_string(utime) + " "
           + std::to_string(stime) + " 0 0 20 0 1 0 12345 1000000 300 18446744073709551615\n";
}

TEST(ProcStatLine, CutsTheCommandAtTheLastParenthesis)
{
    // A command may hold spaces and parentheses itself, so it runs from the first "(" to the last
    // ")": "we)ird) name" must come out whole. The rest must reach stime, the thirteenth field,
    // which is why the row with thirteen fields parses, as 11 + 12 = 23, and the one with twelve
    // doesn't.
    const struct {
        const char *what;
        std::string line;
        bool parsed;
        const char *command;
        // User plus system ticks. A time that isn't a number counts as 0 without spoiling the
        // line, and a sum past 64 bits stays at the maximum.
        qint64 ticks;
    } cases[] = {
        {"plain", statLine("vesk-shell", 120, 40), true, "vesk-shell", 160},
        {"a ) in the command", statLine("we)ird) name", 3, 4), true, "we)ird) name", 7},
        {"an empty name", statLine("", 1, 1), true, "", 2},
        {"spaces and a ( in the command", statLine("a (b c", 5, 0), true, "a (b c", 5},
        {"no (", "4242 vesk) S 1 2 3 4 5 6 7 8 9 10 11 12 13\n", false, "", 0},
        {"no )", "4242 (vesk S 1 2 3 4 5 6 7 8 9 10 11 12 13\n", false, "", 0},
        {") before (", "4242 )vesk( S 1 2 3 4 5 6 7 8 9 10 11 12 13\n", false, "", 0},
        {"twelve fields", "1 (x) S 1 2 3 4 5 6 7 8 9 10 11", false, "", 0},
        {"thirteen fields", "1 (x) S 1 2 3 4 5 6 7 8 9 10 11 12", true, "x", 23},
        {"nothing after )", "1 (x)", false, "", 0},
        {"non-numeric times count as 0", "1 (x) S 1 2 3 4 5 6 7 8 9 10 ten 12", true, "x", 12},
        {"times past 64 bits", "1 (x) S 1 2 3 4 5 6 7 8 9 10 9223372036854775807 9223372036854775807", true, "x",
         std::numeric_limits<qint64>::max()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ProcStat> stat = parseProcStat(QByteArray::fromStdString(c.line));
        ASSERT_EQ(stat.has_value(), c.parsed);
        if (!stat)
            continue;
        EXPECT_EQ(stat->command.toStdString(), c.command);
        EXPECT_EQ(stat->ticks, c.ticks);
    }
}

// previous carries the snapshot of one busiest() call into the next. GoogleTest builds a new
// fixture for each test, so it starts out empty.
class BusiestProcesses : public ::testing::Test {
protected:
    void process(int pid, const std::string &command, long ticks)
    {
        // The whole time goes in as user ticks. Calling this again for the same pid replaces its
        // line, which is how a test lets time pass.
        writeFile(dir.file("proc/" + std::to_string(pid) + "/stat"), statLine(command, ticks, 0));
    }
    QString busiest() { return busiestProcesses(q(dir.file("proc")), 100, previous); }

    TempDir dir;
    CpuTicks previous;
};

TEST_F(BusiestProcesses, TheFirstCallOnlyTakesTheSnapshot)
{
    process(10, "xochitl", 5000);
    process(11, "vesk-shell", 300);
    // This entry and the next three must stay out of the snapshot: a name that isn't a number, a
    // number too large for an int, a line that doesn't parse and a folder without a stat file.
    writeFile(dir.file("proc/self/stat"), statLine("self", 1, 1));
    writeFile(dir.file("proc/99999999999/stat"), statLine("too big", 1, 1));
    writeFile(dir.file("proc/12/stat"), "garbage");
    writeFile(dir.file("proc/13/status"), "no stat file");
    // With nothing to compare against, the 5000 ticks since the process started must not pass for
    // recent use.
    EXPECT_EQ(busiest(), "nothing");
    EXPECT_EQ(previous, (CpuTicks{{10, 5000}, {11, 300}}));
}

TEST_F(BusiestProcesses, ListsTheFourBusiestSincePrevious)
{
    // The differences are 900, 500, 300, 100, 0 and 500 ticks. That leaves "one" in fifth place,
    // past the limit of four, and "idle" without any use to list.
    const struct {
        int pid;
        const char *command;
        long before;
        long after;
    } processes[] = {{1, "nine", 100, 1000}, {2, "five-a", 0, 500}, {3, "three", 10, 310},
                     {4, "one", 50, 150},    {5, "idle", 70, 70},   {6, "five-b", 1, 501}};
    for (const auto &p : processes)
        process(p.pid, p.command, p.before);
    EXPECT_EQ(busiest(), "nothing");
    for (const auto &p : processes)
        process(p.pid, p.command, p.after);
    const std::string text = busiest().toStdString();
    // The two processes with 500 ticks may come in either order, because std::sort doesn't keep
    // equal elements in place.
    EXPECT_TRUE(text == "nine 9s, five-a 5s, five-b 5s, three 3s" || text == "nine 9s, five-b 5s, five-a 5s, three 3s")
        << text;
    // A process started since counts with all its time.
    process(7, "new", 160);
    // 160 ticks are 1.6 s and round to 2. The others haven't moved since the last call, so they
    // are gone from the list.
    EXPECT_EQ(busiest(), "new 2s");
    EXPECT_EQ(previous.value(7), 160);
    // Nothing was written in between, so every difference is 0.
    EXPECT_EQ(busiest(), "nothing");
}

TEST_F(BusiestProcesses, SecondsAreRoundedAtTheSystemsTickRate)
{
    // Halves round up: 149 ticks at 100 a second give 1 and 150 give 2. A process with 40 ticks is
    // still listed, as 0s. A rate of 0 falls back to 100, so 300 ticks give 3s.
    const struct {
        long ticksPerSecond;
        long used;
        const char *text;
    } cases[] = {{100, 160, "p 2s"}, {100, 149, "p 1s"}, {100, 150, "p 2s"}, {100, 40, "p 0s"},
                 {250, 500, "p 2s"}, {0, 300, "p 3s"}};
    for (const auto &c : cases) {
        // The snapshot must not be empty, or the call would only fill it. Process 1 starts from 0,
        // so all of c.used is recent; process 2 has no folder, like one that has ended since.
        CpuTicks snapshot{{1, 0}, {2, 0}};
        process(1, "p", c.used);
        EXPECT_EQ(busiestProcesses(q(dir.file("proc")), c.ticksPerSecond, snapshot).toStdString(), c.text)
            << c.used << " at " << c.ticksPerSecond;
    }
}

TEST(BusiestProcessesLive, TheRealProcFindsThisTest)
{
    const int self = int(::getpid());
    CpuTicks snapshot;
    EXPECT_EQ(busiestProcesses(QStringLiteral("/proc"), 100, snapshot), "nothing");
    ASSERT_TRUE(snapshot.contains(self));
    // getppid() gives 0 when the parent is outside this process's PID namespace, as can happen in
    // a container.
    EXPECT_TRUE(snapshot.contains(int(::getppid())) || ::getppid() == 0);
    const qint64 before = snapshot.value(self);
    // Use processor time until the kernel's count for this process moves.
    volatile unsigned long spin = 0;
    // The kernel counts in whole ticks, so a single round may not move the count. The limit of 200
    // rounds makes a count that never moves fail the last assertion instead of hanging the test.
    for (int round = 0; round < 200 && snapshot.value(self) == before; ++round) {
        for (int i = 0; i < 5000000; ++i)
            spin = spin + i;
        const QString text = busiestProcesses(QStringLiteral("/proc"), 100, snapshot);
        // Each call replaces the snapshot, so the text is checked in the very round in which this
        // process's count moved; its own use is then enough to fill the list.
        if (snapshot.value(self) > before) {
            EXPECT_NE(text, "nothing");
        }
    }
    EXPECT_GT(snapshot.value(self), before);
}

}  // namespace
