// Runs the real vesk-shell offscreen (inside the sandbox, so /run/vesk is
// private) and checks what start-up shows from outside: exit codes, the
// snapshot, the published objects, the supervisor files and warm pages.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <filesystem>
#include <map>
#include <string>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;


std::string mainQml() { return sourcePath("qml/Main.qml"); }

// A QML file that can't load must end the run with code 2. The error text has to name the unknown
// type, and the running line must be absent, which shows that start-up stopped before it reported
// success.
TEST(ShellStartup, BrokenInterfaceExitsTwoWithErrors)
{
    auto result = runShell(sourcePath("shell/testdata/broken.qml"), {});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("[vesk] QML error: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("NoSuchType"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("[vesk] shell running"), std::string::npos);
}

// The two cases cover different limits. 2147483647 is the largest 32-bit int, so one side alone is
// extreme, while 100000 by 100000 has modest sides but 10,000,000,000 pixels, more than a 32-bit
// count can hold. Both must end with code 1 and a message that repeats the size as given.
TEST(ShellStartup, APanelTooLargeToShowIsRefused)
{
    const struct {
        const char *width;
        const char *height;
    } cases[] = {{"2147483647", "1"}, {"100000", "100000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        TempDir dir;
        auto result = runShell(mainQml(), {{"VESK_SNAPSHOT", dir.file("out.png")},
                                           {"VESK_SNAPSHOT_MS", "200"},
                                           {"SWTFB_WIDTH", c.width},
                                           {"SWTFB_HEIGHT", c.height}});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(std::string("[vesk] a panel of ") + c.width + "x" + c.height
                                  + " pixels is too large to show"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("[vesk] shell running"), std::string::npos);
    }
}

// Each side falls back by itself when its value is unusable: "abc" with "120" gives 954x120, so
// the bad width doesn't discard the good height. Zero and negative numbers count as unusable too,
// so "0" with "-4" gives the full default of 954x1696.
TEST(ShellStartup, SnapshotHasThePanelSize)
{
    struct Case {
        const char *width;
        const char *height;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {{nullptr, nullptr, 954, 1696}, {"300", "200", 300, 200}, {"0", "-4", 954, 1696}, {"abc", "120", 954, 120}};
    for (const auto &c : cases) {
        // A new directory for each case means that a picture left by an earlier size can't pass
        // for this one.
        TempDir dir;
        std::map<std::string, std::string> env{{"VESK_SNAPSHOT", dir.file("out.png")}, {"VESK_SNAPSHOT_MS", "200"}};
        std::vector<std::string> unset;
        // A null width marks the case without a configured size. Both names then go into the unset
        // list, so that values in the environment of the test run don't decide the result.
        if (c.width) {
            env["SWTFB_WIDTH"] = c.width;
            env["SWTFB_HEIGHT"] = c.height;
        } else {
            unset = {"SWTFB_WIDTH", "SWTFB_HEIGHT"};
        }
        auto result = runShell(mainQml(), env, unset);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        QImage image(QString::fromStdString(dir.file("out.png")));
        // QImage is null when the file is absent or can't be decoded, so this also catches a run
        // that exits with 0 but leaves no usable picture.
        ASSERT_FALSE(image.isNull()) << result.err;
        EXPECT_EQ(image.width(), c.expectedWidth);
        EXPECT_EQ(image.height(), c.expectedHeight);
    }
}

// The shell lists what it publishes on stderr, and the test searches that text. A renamed object,
// or one bound to another type, fails here with its name in the message.
TEST(ShellStartup, PublishesEveryObjectAndType)
{
    TempDir dir;
    auto result = runShell(mainQml(), {{"VESK_SNAPSHOT", dir.file("out.png")}, {"VESK_SNAPSHOT_MS", "100"},
                                       {"VESK_PAGE_ARGS", R"({"n":3})"}, {"VESK_PAGE", "Notes"},
                                       {"SWTFB_WIDTH", "1620"}, {"SWTFB_HEIGHT", "2160"}},
                           {"VESK_TABLET", "VESK_ONLY", "VESK_PACKAGE"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<std::string, std::string> expected = {
        {"sys", "System"}, {"display", "EinkDisplay"}, {"power", "Power"}, {"wifi", "Wifi"},
        {"region", "Region"}, {"mail", "MailEngine"}, {"ai", "AiHelper"}, {"share", "ScreenShare"},
        {"printer", "Printer"}, {"calendar", "MailEngine"}, {"music", "MusicEngine"},
        {"photos", "PhotoEnhancer"}, {"rmlib", "RmLibrary"}, {"notebooks", "NotebookStore"},
        {"appHost", "QtfbHost"}, {"pen", "PenInput"}, {"touch", "null"}, {"inkReader", "InkReader"},
        {"terminal", "Terminal"}};
    // The line break at the end makes the type match in full: "context mail MailEngine" followed
    // by more letters would not count. Two names, mail and calendar, are expected to show the same
    // type.
    for (const auto &[name, type] : expected)
        EXPECT_NE(result.err.find("context " + name + " " + type + "\n"), std::string::npos) << name;
    for (const char *type : {"InkCanvas", "ScreenMode", "QtfbView", "PdfDocument", "DrawingCanvas", "BookView",
                             "PenGestures"})
        EXPECT_NE(result.err.find(std::string("type ") + type + " " + type), std::string::npos) << type;
    // VESK_ONLY is unset for this run, so the onlyApp line must end right after its space. The
    // JSON given in VESK_PAGE_ARGS has to come back unchanged as startArgs.
    for (const char *line : {"value tablet pro\n", "value startPage Notes\n", "value onlyApp \n",
                             "value fullPackage true\n", "value hasUpdater false\n",
                             "value startArgs {\"n\":3}\n", "[vesk] handwriting model missing\n",
                             "[perf] interface loaded at "})
        EXPECT_NE(result.err.find(line), std::string::npos) << line;
}

TEST(ShellStartup, WritesHeartbeatAndUiUp)
{
    // The directory may exist already, which create_directories accepts, and remove() accepts a
    // missing file. Clearing both files first proves that the contents read below come from this
    // run.
    std::filesystem::create_directories("/run/vesk");
    std::filesystem::remove("/run/vesk/alive");
    std::filesystem::remove("/run/vesk/ui-up");
    TempDir dir;
    auto result = runShell(mainQml(), {{"VESK_SNAPSHOT", dir.file("out.png")}, {"VESK_SNAPSHOT_MS", "300"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The contents are compared exactly: alive holds a bare "1", while ui-up ends with a line
    // break.
    EXPECT_EQ(readFile("/run/vesk/alive"), "1");
    EXPECT_EQ(readFile("/run/vesk/ui-up"), "1\n");
}

// Code 4 is how the shell tells its caller that a restart was asked for, distinct from 0 for a
// normal end, 1 for a refused panel and 2 for broken QML.
TEST(ShellStartup, RestartRequestExitsFour)
{
    auto result = runShell(mainQml(), {{"VESK_PAGE_ARGS", R"({"action":"restart"})"}});
    EXPECT_EQ(result.exitCode, 4) << result.err;
}

// The variable is set but empty here, and the run ends through the quit action with code 0.
TEST(ShellStartup, EmptySnapshotShowsWindowWithoutSnapshot)
{
    auto result = runShell(mainQml(), {{"VESK_SNAPSHOT", ""}, {"VESK_PAGE_ARGS", R"({"action":"quit"})"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The count covers pages that were really prepared. "all" gives 2 and reports the broken page,
// extra spaces between names are ignored, and "Home Missing" gives 1 because the unknown name adds
// nothing.
TEST(ShellStartup, WarmPages)
{
    const std::string warmMain = sourcePath("shell/testdata/warm/Main.qml");
    struct Case {
        const char *value;
        const char *summary;
        bool brokenLine;
    } cases[] = {
        {"all", "[perf] 2 page(s) prepared in ", true},
        {"  Home   Settings  ", "[perf] 2 page(s) prepared in ", false},
        {"Home Missing", "[perf] 1 page(s) prepared in ", false},
    };
    for (const auto &c : cases) {
        auto result = runShell(warmMain, {{"VESK_WARM_PAGES", c.value}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(c.summary), std::string::npos) << c.value << "\n" << result.err;
        // Comparing two bools checks both directions: the broken page must be reported for "all"
        // and must stay unmentioned when the list doesn't name it.
        EXPECT_EQ(result.err.find("[vesk] warm Broken: ") != std::string::npos, c.brokenLine) << c.value;
        EXPECT_EQ(result.err.find("warm helper"), std::string::npos);
        EXPECT_EQ(result.err.find("warm Main"), std::string::npos);
    }
    // A value of spaces names no page, so the summary line must be absent altogether rather than
    // report 0 pages.
    auto blank = runShell(warmMain, {{"VESK_WARM_PAGES", "   "}});
    EXPECT_EQ(blank.err.find("page(s) prepared"), std::string::npos);
}

}  // namespace
