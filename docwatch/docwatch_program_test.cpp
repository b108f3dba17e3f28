// vesk-docwatch itself, with the fake journalctl and systemctl first on PATH
// and a fake start program in a fixture installation.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/child_program.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using vesk::testing::ChildProgram;
using vesk::testing::TempDir;
using vesk::testing::builtProgram;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;

// Each test gets its own installation under base, a canned journal and a start script that leaves
// its arguments in a file, so a start shows up as the file "started". The watcher runs as a child
// process and is followed through its error output.
class DocwatchProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second line has upper-case letters in its id and is refused, which is why the
        // watcher reports one launcher document and not two.
        writeFile(dir.file("base/data/launchers"), "1234-abcd Shell\nBAD-ID Other\n");
        // An opening followed by a closing of the same id: the sequence that makes the watcher ask
        // for the service and then start the environment.
        writeFile(dir.file("journal"), "EntityOpen::open 1234-abcd\nworker on 1234-abcd now exiting\n");
        // The script writes one argument per line to started.tmp and then moves it into place, so
        // a test that waits for "started" never reads a half-written file.
        writeFile(dir.file("base/bin/vesk-start"),
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir.file("started.tmp") + "\"\nmv \"" +
                      dir.file("started.tmp") + "\" \"" + dir.file("started") + "\"\n");
        vesk::testing::makeExecutable(dir.file("base/bin/vesk-start"));
    }

    // serviceStatus is what the fake systemctl answers with: "0" makes the watcher take the
    // service as running, "3" as not running.
    std::map<std::string, std::string> env(const std::string &serviceStatus) const
    {
        return {{"FAKE_JOURNALCTL_OUT_FILE", dir.file("journal")},
                {"FAKE_JOURNALCTL_FOLLOW", "1"},
                {"FAKE_SYSTEMCTL_STATUS", serviceStatus},
                {"FAKEBIN_LOG", dir.file("fakebin.log")}};
    }

    bool waitForStart() const { return vesk::testing::waitForFile(dir.file("started"), 10s); }

    TempDir dir;
};

TEST_F(DocwatchProgram, ClosingALauncherStartsTheEnvironmentWithItsName)
{
    ChildProgram watcher({builtProgram("vesk-docwatch"), dir.file("base")}, env("3"));
    // Waiting for the last report line first means that the whole error output can be compared
    // below.
    ASSERT_TRUE(watcher.waitForError("vesk-docwatch: opening Shell\n", 20s)) << watcher.err();
    ASSERT_TRUE(waitForStart());
    // The script prints a line for each argument, so this also proves that the name was the only
    // one.
    EXPECT_EQ(readFile(dir.file("started")), "Shell\n");
    EXPECT_EQ(watcher.err(),
              "vesk-docwatch: 1 launcher document(s)\n"
              "vesk-docwatch: Shell opened\n"
              "vesk-docwatch: Shell closed\n"
              "vesk-docwatch: opening Shell\n");
}

TEST_F(DocwatchProgram, ARunningServiceIsLeftAlone)
{
    ChildProgram watcher({builtProgram("vesk-docwatch"), dir.file("base")}, env("0"));
    ASSERT_TRUE(watcher.waitForError("vesk-docwatch: Vellora is already running: ignored\n", 20s)) << watcher.err();
    // The watcher either reports the running service or starts the environment, so once the
    // message above has appeared no start is still to come for this closing.
    EXPECT_FALSE(fileExists(dir.file("started")));
    EXPECT_NE(readFile(dir.file("fakebin.log")).find("systemctl is-active --quiet vesk.service\n"), std::string::npos);
}

TEST_F(DocwatchProgram, KeepsWatchingWithoutALauncherList)
{
    // The folder "elsewhere" is never created, so the launcher list cannot be opened.
    ChildProgram watcher({builtProgram("vesk-docwatch"), dir.file("elsewhere")}, env("3"));
    ASSERT_TRUE(watcher.waitForError("vesk-docwatch: nothing to watch\n", 20s)) << watcher.err();
    // It goes on to follow the journal rather than ending.
    vesk::testing::waitForFolderChange(
        dir.path(), [&] { return readFile(dir.file("fakebin.log")).find("journalctl") != std::string::npos; }, 10s);
    // "-n 0" asks for no past lines, so that only openings and closings from now on count.
    EXPECT_NE(readFile(dir.file("fakebin.log")).find("journalctl -u xochitl.service -f -n 0 -o cat"), std::string::npos);
    // No exit status within 200 ms means that the watcher is still running.
    EXPECT_FALSE(watcher.waitForExit(200ms).has_value());
}

TEST_F(DocwatchProgram, AListThatIsNoRegularFileCountsAsMissing)
{
    // Opening a FIFO for reading normally blocks until a writer comes, and an endless device never
    // reaches the end of its data; either could hang a watcher that simply read the list.
    const std::string list = dir.file("base/data/launchers");
    struct Case {
        const char *what;
        std::function<int()> make;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(list.c_str(), 0600); }},
        {"an endless device", [&] { return vesk::testing::makeEndlessDevice(list); }},
    };
    for (const auto &c : cases) {
        // The name must be free before a FIFO or device can be made there, and SetUp or the
        // previous case has left something at it. The log goes too, so that a "journalctl" found
        // in it comes from this case's watcher.
        SCOPED_TRACE(c.what);
        ::unlink(list.c_str());
        ::unlink(dir.file("fakebin.log").c_str());
        ASSERT_EQ(c.make(), 0);
        ChildProgram watcher({builtProgram("vesk-docwatch"), dir.file("base")}, env("3"));
        ASSERT_TRUE(watcher.waitForError("vesk-docwatch: nothing to watch\n", 10s)) << watcher.err();
        // The full output is compared to show that no launcher count or other message comes with
        // it.
        EXPECT_EQ(watcher.err(), "vesk-docwatch: nothing to watch\n");
        // The journal is followed all the same.
        EXPECT_TRUE(vesk::testing::waitForFolderChange(
            dir.path(), [&] { return readFile(dir.file("fakebin.log")).find("journalctl") != std::string::npos; },
            10s));
    }
}

}  // namespace
