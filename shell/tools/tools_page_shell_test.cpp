// Our tools page in the real vesk-shell: requests to a scripted engine, the
// code of a typed text read back from the screen, and a run of a scripted
// sharing server.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Initialised before main() runs, so the guard is called ahead of the test; the variable exists
// just to trigger it.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

// Input crosses into the shell through environment variables and script files. Results come back
// as tagged lines on standard error, log files and a saved picture, so the wording of those lines
// is part of what is tested.
TEST(ToolsPageInShell, SendsMailRequestsShowsACodeAndShares)
{
    TempDir dir;
    writeFile(dir.file("engine.json"), "{}");
    // After the line with the address the server is scripted to hang, so the final running=false
    // has to come from the shell stopping it, which stopOn asks for.
    writeFile(dir.file("share.json"),
              R"({"steps": [{"out": "{\"urls\":[\"http://10.11.99.1:8090\"]}\n"}, {"hang": true}]})");
    // symlink() creates no folders, so bin must exist before the link is made.
    writeFile(dir.file("bin/.keep"), "");
    ASSERT_EQ(::symlink(sourcePath("testing/fakes/fake_events").c_str(), dir.file("bin/vesk-share").c_str()), 0);
    const QJsonObject args{
        {"action", "tools"},
        {"mail", QJsonArray{QJsonObject{{"args", QJsonArray{"accounts"}}},
                            QJsonObject{{"args", QJsonArray{"send", "a"}}, {"input", "Hi"}}}},
        {"qr", "http://10.11.99.1:8090/?a=1+2"},
        {"qrWidth", 300},
        {"qrSave", QString::fromStdString(dir.file("code.png"))},
        {"share", true},
        {"stopOn", "urls"},
        {"quit", true}};
    const ProcessResult result = runShell(
        sourcePath("qml/Main.qml"),
        {{"VESK_ROOT", dir.file("root")},
         {"VESK_MAIL_BIN", sourcePath("testing/fakes/fake_engine")},
         {"VESK_SHARE_BIN", dir.file("bin/vesk-share")},
         {"FAKE_ENGINE_SCRIPT", dir.file("engine.json")},
         {"FAKE_ENGINE_LOG", dir.file("engine.log")},
         {"FAKE_EVENTS_SCRIPT", dir.file("share.json")},
         {"FAKE_EVENTS_ARGV", dir.file("share.argv")},
         {"VESK_PAGE_ARGS", QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString()}},
        {"VESK_MODE", "VESK_SHARE_PORT", "SWTFB_WIDTH", "SWTFB_HEIGHT"}, std::chrono::seconds(120));
    // The checks below read what a completed run left behind, so a failed run ends the test here.
    ASSERT_EQ(result.exitCode, 0) << result.err;

    EXPECT_EQ(taggedLines(result.err, "tools mail finished "), (std::vector<std::string>{"1 true", "2 true"}))
        << result.err;
    EXPECT_EQ(taggedLines(result.err, "tools mail reply 1 "),
              std::vector<std::string>{R"({"args":["accounts"],"ok":true})"});
    // The search is for exact text, so the order of the keys in the log matters too. Id 2 ties the
    // input to the second request.
    EXPECT_NE(readFile(dir.file("engine.log")).find(R"({"args":["send","a"],"id":2,"input":"Hi"})"), std::string::npos);

    EXPECT_EQ(taggedLines(result.err, "tools qr "), (std::vector<std::string>{"300x300", "saved true"}));
    // The comparison is exact: the ?, = and + must survive, and the decoder may not add a line
    // break.
    const ProcessResult read = runProcess({"zbarimg", "--raw", "-q", "-Sbinary", dir.file("code.png")});
    EXPECT_EQ(read.out, "http://10.11.99.1:8090/?a=1+2") << read.err;

    // Three states in order: started with no address yet, address received, and stopped with the
    // address list emptied again.
    EXPECT_EQ(taggedLines(result.err, "tools share "),
              (std::vector<std::string>{R"(running=true pin=4 urls=[] viewers=0 error="")",
                                        R"(running=true pin=4 urls=["http://10.11.99.1:8090"] viewers=0 error="")",
                                        R"(running=false pin=4 urls=[] viewers=0 error="")"}))
        << result.err;
    // The text searched for ends at the opening quote after -pin, so the port is checked but the
    // pin's value is not.
    EXPECT_NE(readFile(dir.file("share.argv")).find(R"(["-port", "8090", "-pin", ")"), std::string::npos);
}

}  // namespace
