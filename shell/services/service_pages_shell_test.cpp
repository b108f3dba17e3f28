// Our terminal and music pages in the real vesk-shell: a live bash typed
// into from the terminal page, and a stand-in audio program answering the
// music page.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Initialised at program start, so the sandbox check runs ahead of the tests; the value itself
// isn't used.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

// Compact JSON fits into one environment variable, and a newline in a value, such as the one that
// ends the typed command, is escaped.
std::string pageArgs(const QJsonObject &args)
{
    return QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
}

TEST(ServicePagesInShell, TheTerminalPageRunsAShell)
{
    TempDir dir;
    // The typed text contains 6*7 but not 42, so a "42" on the screen must come from a shell that
    // evaluated it. Status 3 shows that the typed exit ended it.
    const ProcessResult result = runShell(
        sourcePath("qml/Main.qml"),
        {{"VESK_ROOT", dir.file("root")}, {"HOME", dir.path()},
         {"VESK_PAGE_ARGS", pageArgs({{"action", "terminal"}, {"send", "echo $((6*7)); exit 3\n"}, {"quit", true}})}},
        {"VESK_MODE"}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(taggedLines(result.err, "terminal exited 3").empty()) << result.err;
    bool answered = false;
    for (const std::string &lines : taggedLines(result.err, "terminal lines "))
        answered = answered || lines.find("\"42\"") != std::string::npos;
    EXPECT_TRUE(answered) << result.err;
}

TEST(ServicePagesInShell, TheMusicPageShowsTheAudioProgramsEvents)
{
    TempDir dir;
    const std::string audio = dir.file("vesk-audio");
    // Answers one command line by wrapping it in "got"; the cat then keeps the program alive until
    // its input is closed.
    writeFile(audio, "#!/bin/sh\nread -r line\nprintf '{\"got\":%s}\\n' \"$line\"\ncat >/dev/null\n");
    makeExecutable(audio);
    const ProcessResult result = runShell(
        sourcePath("qml/Main.qml"),
        {{"VESK_ROOT", dir.file("root")}, {"VESK_AUDIO_BIN", audio},
         {"VESK_PAGE_ARGS", pageArgs({{"action", "music"}, {"command", QJsonObject{{"cmd", "status"}}}, {"quit", true}})}},
        {"VESK_MODE"}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Comparing the whole list requires exactly one event, with the page's command unaltered
    // inside it.
    EXPECT_EQ(taggedLines(result.err, "music event "), std::vector<std::string>{"{\"got\":{\"cmd\":\"status\"}}"})
        << result.err;
}

}  // namespace
