#include "docwatch/launch_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docwatch {
namespace {

// Keeps the calls in order in two separate lists, so the order of reports and the order of starts
// are checked, but not how the two interleave.
class RecordingActions : public WatchActions {
public:
    // The answer given to every service test; a case sets it before its first line.
    bool active = false;
    int serviceTests = 0;
    std::vector<std::string> started;
    std::vector<std::string> reports;

    bool serviceActive() override
    {
        ++serviceTests;
        return active;
    }
    void startEnvironment(const std::string &name) override { started.push_back(name); }
    void report(const std::string &message) override { reports.push_back(message); }
};

// Ids and markers are matched as substrings, so the "[doc]" in front here and the colon in closeB
// make no difference.
const char openA[] = "[doc] EntityOpen::open aaaa-1111 ok";
const char closeA[] = "worker on aaaa-1111 now exiting";
const char openB[] = "EntityOpen::open bbbb-2222";
const char closeB[] = "worker on bbbb-2222: now exiting";

// Both launchers begin closed, and their ids share no text, so a line for one cannot match the
// other.
std::vector<LauncherEntry> twoLaunchers()
{
    return {{"aaaa-1111", "Shell", false}, {"bbbb-2222", "News", false}};
}

struct WatchCase {
    const char *label;
    std::vector<std::string> lines;
    bool serviceActive;
    std::vector<std::string> reports;
    std::vector<std::string> started;
    // The expected open flags in table order: Shell first, then News.
    std::vector<bool> openAfter;
};

TEST(LaunchWatch, FollowsOpeningAndClosingOfLaunchers)
{
    // In the case of the running service, openA opens Shell, the first closeA closes it and
    // reports the service, and the second closeA finds it closed and is silent: three lines, three
    // reports. The flag is cleared even though nothing was started, so the next opening and
    // closing are judged afresh.
    const WatchCase cases[] = {
        {"open then close starts the environment", {openA, closeA}, false,
         {"Shell opened", "Shell closed", "opening Shell"}, {"Shell"}, {false, false}},
        {"close without an open starts nothing", {closeA}, false, {}, {}, {false, false}},
        {"a service that runs is not started again, and the launcher is closed", {openA, closeA, closeA}, true,
         {"Shell opened", "Shell closed", "Vellora is already running: ignored"}, {}, {false, false}},
        {"one open line with both ids opens both", {"EntityOpen::open aaaa-1111 bbbb-2222"}, false,
         {"Shell opened", "News opened"}, {}, {true, true}},
        {"a line with open and close markers counts as opening", {openA, "EntityOpen::open worker on aaaa-1111 now exiting"},
         false, {"Shell opened", "Shell opened"}, {}, {true, false}},
        {"closing needs both close markers", {openA, "aaaa-1111 now exiting", "worker on aaaa-1111"}, false,
         {"Shell opened"}, {}, {true, false}},
        {"markers are case-sensitive", {"entityopen::open aaaa-1111", "Worker on aaaa-1111 now exiting"}, false, {}, {},
         {false, false}},
        {"lines without a known id change nothing", {"EntityOpen::open cccc-3333", "worker on cccc now exiting"}, false,
         {}, {}, {false, false}},
        {"launchers open and close independently", {openA, openB, closeB, closeA}, false,
         {"Shell opened", "News opened", "News closed", "opening News", "Shell closed", "opening Shell"},
         {"News", "Shell"}, {false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto table = twoLaunchers();
        RecordingActions actions;
        actions.active = c.serviceActive;
        for (const auto &line : c.lines)
            handleJournalLine(line, table, actions);
        EXPECT_EQ(actions.reports, c.reports);
        EXPECT_EQ(actions.started, c.started);
        // Must hold before the loop, which uses one index for both vectors.
        ASSERT_EQ(table.size(), c.openAfter.size());
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(table[i].open, c.openAfter[i]) << table[i].name;
    }
}

// The service test may be costly, as it asks the outside world, so it must not run for each
// journal line. Here the closing without an opening and the opening itself leave the count at 0,
// and only the closing that follows raises it to 1.
TEST(LaunchWatch, TestsTheServiceOnlyWhenAnOpenLauncherCloses)
{
    auto table = twoLaunchers();
    RecordingActions actions;
    handleJournalLine(closeA, table, actions);
    handleJournalLine(openA, table, actions);
    EXPECT_EQ(actions.serviceTests, 0);
    handleJournalLine(closeA, table, actions);
    EXPECT_EQ(actions.serviceTests, 1);
}

}  // namespace
}  // namespace docwatch
