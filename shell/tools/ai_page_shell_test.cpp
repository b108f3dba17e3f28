// Our AI page in the real vesk-shell: a typed question answered by a
// scripted vesk-ai with a streamed partial answer, saved to the history and
// as a PDF page in the Documents folder.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Initialised with the other namespace-scope objects, ahead of the tests; nothing reads the value,
// hence maybe_unused.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

TEST(AiPageInShell, AsksStreamsSavesAndExports)
{
    TempDir dir;
    // The partial line comes first and the pause separates it from the final one, so the page has
    // time to show the half answer.
    writeFile(dir.file("ai.json"),
              R"({"ask": [{"out": "{\"partial\":true,\"question\":\"What is 2+2?\",\"answer\":\"It is\"}\n"},
                          {"sleep": 100},
                          {"out": "{\"ok\":true,\"question\":\"What is 2+2?\",\"answer\":\"It is 4.\\n\\n1. two\\n2. two more\"}\n"}]})");
    // These reach the page as compact JSON in VESK_PAGE_ARGS and stand in for a user's typing and
    // tapping.
    const QJsonObject args{{"action", "ai"}, {"text", "What is 2+2?"}, {"pdf", true}, {"quit", true}};
    const ProcessResult result = runShell(
        sourcePath("qml/Main.qml"),
        {{"VESK_ROOT", dir.file("root")},
         {"HOME", dir.file("home")},
         {"XDG_CONFIG_HOME", dir.file("home/.config")},
         {"VESK_AI_BIN", sourcePath("testing/fakes/fake_ai")},
         {"FAKE_AI_SCRIPT", dir.file("ai.json")},
         {"FAKE_AI_LOG", dir.file("ai.log")},
         {"VESK_PAGE_ARGS", QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString()}},
        {"VESK_MODE", "SWTFB_WIDTH", "SWTFB_HEIGHT"}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Exactly one busy period is expected; a second true or a missing false would fail the
    // comparison.
    EXPECT_EQ(taggedLines(result.err, "ai busy "), (std::vector<std::string>{"true", "false"})) << result.err;
    EXPECT_EQ(taggedLines(result.err, "ai partial "), std::vector<std::string>{"\"It is\""});
    // Question and answer are logged as quoted strings, so the line breaks appear as a backslash
    // and n, as the raw literal spells them.
    EXPECT_EQ(taggedLines(result.err, "ai answered "),
              std::vector<std::string>{R"("What is 2+2?" "It is 4.\n\n1. two\n2. two more")"});
    // The fake's own log shows that the typed text reached the helper, which the scripted answer
    // alone could not prove.
    EXPECT_NE(readFile(dir.file("ai.log")).find(R"("text":"What is 2+2?")"), std::string::npos);

    const std::vector<std::string> pdf = taggedLines(result.err, "ai pdf ");
    ASSERT_EQ(pdf.size(), 1u) << result.err;
    // The question mark is dropped from the file name, while the plus sign stays.
    const std::string path = dir.file("root/data/Documents/What is 2+2.pdf");
    EXPECT_EQ(pdf[0], "\"" + path + "\"");
    // Reading the last list line back shows that the final answer was exported, since the partial
    // one lacks it.
    const ProcessResult text = runProcess({"pdftotext", path, "-"});
    EXPECT_NE(text.out.find("2. two more"), std::string::npos) << text.err;
}

}  // namespace
