// The watcher against the fake journalctl and systemctl of the test tools
// (first on PATH in every test) and a fake start program in a fixture folder.
#include "docwatch/system_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "testing/test_support.h"

namespace docwatch {
namespace {

using vesk::testing::TempDir;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;
using vesk::testing::ScopedEnv;

class Recorder : public WatchActions {
public:
    std::vector<std::string> reports;
    std::vector<std::string> started;
    bool serviceActive() override { return false; }
    void startEnvironment(const std::string &name) override { started.push_back(name); }
    void report(const std::string &message) override { reports.push_back(message); }
};

TEST(FollowJournal, FeedsEveryJournalLineToTheLaunchers)
{
    TempDir dir;
    writeFile(dir.file("journal"),
              "starting\nEntityOpen::open 1234-abcd\nsomething else\nworker on 1234-abcd now exiting\n");
    ScopedEnv out("FAKE_JOURNALCTL_OUT_FILE", dir.file("journal"));
    ScopedEnv log("FAKEBIN_LOG", dir.file("fakebin.log"));

    std::vector<LauncherEntry> table = {{"1234-abcd", "Shell", false}};
    Recorder actions;
    ASSERT_TRUE(followJournal(journalCommand, table, actions));
    // Four lines give one start: only the second and fourth carry the table's id, an open and then
    // an exit. followJournal returns after the output ends, so the vector is complete here.
    EXPECT_EQ(actions.started, std::vector<std::string>{"Shell"});
    // The redirection in journalCommand is not in the log because the shell consumes it.
    EXPECT_EQ(readFile(dir.file("fakebin.log")), "journalctl -u xochitl.service -f -n 0 -o cat\n");
}

TEST(ServiceTest, OnlyANormalExitWithStatusZeroMeansRunning)
{
    const struct {
        const char *status;
        bool active;
    } cases[] = {{"0", true}, {"3", false}, {"1", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        TempDir dir;
        ScopedEnv status("FAKE_SYSTEMCTL_STATUS", c.status);
        ScopedEnv log("FAKEBIN_LOG", dir.file("fakebin.log"));
        SystemActions actions(dir.path());
        EXPECT_EQ(actions.serviceActive(), c.active);
        EXPECT_EQ(readFile(dir.file("fakebin.log")), "systemctl is-active --quiet vesk.service\n");
    }
}

TEST(ServiceTest, AServiceTestEndedByASignalMeansNotRunning)
{
    TempDir dir;
    writeFile(dir.file("bin/systemctl"), "#!/bin/sh\nkill -KILL $$\n");
    vesk::testing::makeExecutable(dir.file("bin/systemctl"));
    ScopedEnv path("PATH", dir.file("bin") + ":" + std::getenv("PATH"));
    SystemActions actions(dir.path());
    // The shell run by std::system either becomes the script and dies by the signal, or outlives
    // it and exits with 128 + 9 = 137; both must read as false.
    EXPECT_FALSE(actions.serviceActive());
}

TEST(StartEnvironment, StartsTheStartProgramDetachedWithTheLauncherName)
{
    TempDir dir;
    // The fake start program records its arguments and session only after the
    // test lets it go, which shows the watcher did not wait for it.
    writeFile(dir.file("bin/vesk-start"),
              "#!/bin/sh\n"
              "i=0\n"
              "while [ ! -e \"" + dir.file("go") + "\" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
              "{ printf '%s\\n' \"$0\" \"$#\" \"$@\"; [ -e \"" + dir.file("go") + "\" ] && echo released;\n"
              "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader; } > \"" + dir.file("record.tmp") + "\"\n"
              "mv \"" + dir.file("record.tmp") + "\" \"" + dir.file("record") + "\"\n");
    vesk::testing::makeExecutable(dir.file("bin/vesk-start"));

    SystemActions actions(dir.path());
    actions.startEnvironment("Shell");
    // The script waits up to 500 x 0.02 s, about 10 s, for the go file. Had the call waited for
    // the script, the record would already exist here.
    EXPECT_FALSE(fileExists(dir.file("record")));
    writeFile(dir.file("go"), "");
    ASSERT_TRUE(vesk::testing::waitForFile(dir.file("record"), std::chrono::seconds(10)));
    // Field 6 of the stat file is the session id, which equals the script's own pid only after
    // setsid, hence the leader line.
    EXPECT_EQ(readFile(dir.file("record")), dir.file("bin/vesk-start") + "\n1\nShell\nreleased\nleader\n");
}

}  // namespace
}  // namespace docwatch
