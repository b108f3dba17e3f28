// The system object as the interface sees it in the real vesk-shell: the
// supervisor's request files and exit codes, the tool runner, settings, apps
// and error reports. Runs inside the sandbox, so /run/vesk is private.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;
namespace fs = std::filesystem;

// An installation root with the stand-in companion programs in its bin folder.
struct FixtureRoot {
    TempDir dir;
    // Every root gets its own copies, so a run can write below its root without touching the
    // source tree. A failed copy throws and ends the test.
    FixtureRoot()
    {
        fs::create_directories(dir.file("bin"));
        for (const auto &entry : fs::directory_iterator(sourcePath("shell/core/system/testdata/system-root/bin"))) {
            const std::string target = dir.file("bin/" + entry.path().filename().string());
            fs::copy_file(entry.path(), target);
            makeExecutable(target);
        }
    }
    std::string path(const std::string &relative) const { return dir.file(relative); }
};

// Starts the shell on this root with one page action, given as JSON. emplace() leaves an existing
// key alone, so a value the caller put in env wins over both defaults set here.
ProcessResult runShell(const FixtureRoot &root, const std::string &pageArgs, std::map<std::string, std::string> env = {})
{
    env.emplace("VESK_ROOT", root.dir.path());
    env.emplace("VESK_PAGE_ARGS", pageArgs);
    return vesk::testing::runShell(sourcePath("qml/Main.qml"), env, {"VESK_MODE", "VESK_MARK_GOOD", "VESK_EPUB_BIN"});
}

// The request folder is shared by all the runs in this process, so a file left by one case could
// pass for the result of the next. Removing a file that is not there is no error.
void clearRequests()
{
    for (const char *name : {"next", "exit", "ui-up"})
        fs::remove(std::string("/run/vesk/") + name);
}

// A refused launch and an accepted one both end with exit code 0, so the code alone can't tell
// them apart. The snapshot can: it exists only if the shell was still running when its delay ran
// out. In the refused rows the JSON escapes become a real line feed, carriage return or NUL inside
// the id.
TEST(SystemInShell, SupervisorRequestsAndExitCodes)
{
    struct Case {
        const char *pageArgs;
        int exitCode;
        const char *requestFile;  // under /run/vesk, or null
        const char *content;
        bool keptRunning;         // the snapshot was taken: the request did not end the shell
    } cases[] = {
        {R"({"action":"launch","id":"x"})", 0, "next", "x\n", false},
        {R"({"action":"launch","id":"news leaf"})", 0, "next", "news leaf\n", false},
        {R"({"action":"exit"})", 0, "exit", "1\n", false},
        {R"({"action":"restart"})", 4, nullptr, nullptr, false},
        {R"({"action":"launch","id":"x\nreboot"})", 0, nullptr, nullptr, true},
        {R"({"action":"launch","id":"x\r"})", 0, nullptr, nullptr, true},
        {R"({"action":"launch","id":"x\u0000y"})", 0, nullptr, nullptr, true},
    };
    for (const auto &c : cases) {
        clearRequests();
        // A new root for each case means that a snapshot found later was taken by this run.
        FixtureRoot root;
        const std::string snapshot = root.path("shot.png");
        // A request that ends the shell must win against the snapshot however
        // slowly the first frame is drawn, so its snapshot is only a far limit.
        const ProcessResult result = runShell(
            root, c.pageArgs, {{"VESK_SNAPSHOT", snapshot}, {"VESK_SNAPSHOT_MS", c.keptRunning ? "1500" : "30000"}});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.pageArgs << "\n" << result.err;
        EXPECT_EQ(fileExists(snapshot), c.keptRunning) << c.pageArgs;
        // Both names are checked in every case, so a launch that also left an exit file would
        // fail, as would a refused id that left either one.
        for (const char *name : {"next", "exit"}) {
            const std::string file = std::string("/run/vesk/") + name;
            const bool expected = c.requestFile && std::string(c.requestFile) == name;
            EXPECT_EQ(fileExists(file), expected) << c.pageArgs << " " << name;
            if (expected) {
                EXPECT_EQ(readFile(file), c.content) << c.pageArgs;
            }
        }
    }
}

// The expected line holds the tag, the tool's code and its result as JSON, and is searched for in
// the shell's error output. The tag ties a result to its request.
TEST(SystemInShell, ToolRunnerResults)
{
    struct Case {
        const char *pageArgs;
        const char *line;
    } cases[] = {
        {R"({"action":"runTool","tool":"update","args":["check"],"tag":"c"})",
         R"(toolFinished c 0 {"available":"1.5","current":"1.4","ok":true})"},
        {R"({"action":"runTool","tool":"update","args":["install"],"tag":"i"})",
         R"(toolFinished i 1 {"current":"1.4","error":"The update package is damaged.","ok":false})"},
        {R"({"action":"runTool","tool":"update","args":["frobnicate"],"tag":"f"})", R"(toolFinished f 2 {"error":""})"},
        {R"({"action":"runTool","tool":"Update","tag":"u"})", R"(toolFinished u -1 {"error":"unknown tool"})"},
        {R"({"action":"runTool","tool":"share","tag":"s"})",
         R"(toolFinished s -1 {"error":"This tool isn't installed. Install the full package."})"},
    };
    for (const auto &c : cases) {
        FixtureRoot root;
        const ProcessResult result = runShell(root, c.pageArgs);
        // The shell's own exit code stays 0 even where the tool's line reports 1, 2 or -1.
        EXPECT_EQ(result.exitCode, 0) << c.pageArgs << "\n" << result.err;
        EXPECT_NE(result.err.find(c.line), std::string::npos) << c.pageArgs << "\n" << result.err;
    }
}

// Three separate shell runs share one root, so a value can pass between them only through
// settings.ini. This shows that the file is written before the first run ends and that a later run
// picks up what another program added.
TEST(SystemInShell, SettingsRoundTripWithAnotherWriter)
{
    FixtureRoot root;
    const std::string ini = root.path("data/settings.ini");
    ProcessResult result = runShell(root, R"({"action":"setSetting","key":"sleepMinutes","value":12})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("setting sleepMinutes 12"), std::string::npos) << result.err;
    {
        // The inner scope matters: QSettings writes its changes out at the latest when it is
        // destroyed, which has to happen before the next shell reads the file.
        QSettings written(QString::fromStdString(ini), QSettings::IniFormat);
        EXPECT_EQ(written.value(QStringLiteral("sleepMinutes")).toInt(), 12);
        // Another writer (the region service) changes the file.
        written.setValue(QStringLiteral("timeZone"), QStringLiteral("Asia/Tokyo"));
    }
    // The fallback differs from the stored value, so "Asia/Tokyo" can only have come from the
    // file.
    result = runShell(root, R"({"action":"setting","key":"timeZone","fallback":"UTC"})");
    EXPECT_NE(result.err.find(R"(setting timeZone "Asia/Tokyo")"), std::string::npos) << result.err;
    // No writer ever set city, so this run has to give the fallback back.
    result = runShell(root, R"({"action":"setting","key":"city","fallback":"nowhere"})");
    EXPECT_NE(result.err.find(R"(setting city "nowhere")"), std::string::npos) << result.err;
}

TEST(SystemInShell, AppsAndErrorReport)
{
    FixtureRoot root;
    // The exec entry is a bare name, while the list is expected to give it as a full path inside
    // the app's own folder, with the folder name "news" as the id.
    writeFile(root.path("apps/news/app.json"), R"({"name":"News","exec":"newsleaf","qtfb":true})");
    ProcessResult result = runShell(root, R"({"action":"apps"})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(R"("exec":")" + root.path("apps/news/newsleaf") + R"(")"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(R"("id":"news")"), std::string::npos) << result.err;

    result = runShell(root, R"({"action":"errorReport"})", {{"REPORT_TEXT", "something broke"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only the start of the path is compared, because the time stamp that follows depends on when
    // the test runs.
    EXPECT_NE(result.err.find(R"("mailPath":")" + root.path("data/mail/outbox/Error report ")), std::string::npos)
        << result.err;
    std::vector<std::string> reports;
    for (const auto &entry : fs::directory_iterator(root.path("data/Documents/Reports")))
        reports.push_back(readFile(entry.path().string()));
    // Comparing the whole list checks the count as well as the text: one report, holding
    // REPORT_TEXT and a line break.
    EXPECT_EQ(reports, std::vector<std::string>{"something broke\n"});
}

}  // namespace
