// The file search as the interface sees it in the real vesk-shell: the page
// calls sys.searchFiles and gets filesFound with the query and the results.
// Runs inside the sandbox, so the shell's /run/vesk files are private.
#include <gtest/gtest.h>

#include <string>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

TEST(SearchInShell, PageGetsNameHitsThenContentHits)
{
    TempDir root;
    writeFile(root.file("data/Documents/Reports/Annual-Report-2024.pdf"), "%PDF-1.4\n");
    writeFile(root.file("data/Documents/notes.txt"), "Our annual figures for 2024.");
    writeFile(root.file("data/Documents/.hidden/annual-2024.txt"), "annual 2024");

    const ProcessResult result = runShell(sourcePath("qml/Main.qml"),
                                          {{"VESK_ROOT", root.path()},
                                           {"VESK_PAGE_ARGS", R"({"action":"search","query":"Annual 2024"})"}},
                                          {"VESK_MODE", "VESK_MARK_GOOD"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const size_t line = result.err.find("filesFound \"Annual 2024\" [");
    ASSERT_NE(line, std::string::npos) << result.err;
    const std::string answer = result.err.substr(line, result.err.find('\n', line) - line);
    const size_t byName = answer.find("\"name\":\"Annual-Report-2024.pdf\"");
    const size_t byContent = answer.find("\"name\":\"notes.txt\"");
    ASSERT_NE(byName, std::string::npos) << answer;
    ASSERT_NE(byContent, std::string::npos) << answer;
    EXPECT_LT(byName, byContent) << answer;
    EXPECT_NE(answer.find("\"snippet\":\"Our annual figures for 2024.\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"folder\":\"" + root.path() + "/data/Documents/Reports\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find(".hidden"), std::string::npos) << answer;
}

}  // namespace
