// Our printer page in the real vesk-shell, against a scripted printing
// program: a search, the details of a typed address, and typed text
// printed as a PDF.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

// Runs the whole shell once with its actions passed in through the environment, then judges it by
// three things: the lines it logged, the document the scripted program received, and the saved
// printer list.
TEST(PrinterPageInShell, FindsReadsAndPrintsText)
{
    TempDir dir;
    writeFile(dir.file("runs/.keep"), "");
    // Keyed by the printing program's subcommand. Each "out" text ends in a newline, because
    // Printer acts on search and job output only once a line is complete.
    writeFile(dir.file("script.json"), R"({
        "discover": [{"out": "{\"name\":\"Office\",\"uri\":\"ipp://10.0.0.9:631/ipp/print\"}\n"}],
        "info": [{"out": "{\"uri\":\"ipp://10.0.0.7:631/ipp/print\",\"name\":\"Desk\",\"formats\":[\"application/pdf\"],\"state\":\"idle\"}\n"}],
        "print": [{"out": "{\"job\":5,\"state\":\"printing\"}\n"}, {"out": "{\"job\":5,\"state\":\"done\"}\n"}]
    })");
    const QJsonObject args{{"action", "printer"},
                           {"discover", true},
                           {"address", " 10.0.0.7 "},
                           {"print", QJsonObject{{"name", "note"}, {"color", false}}},
                           {"text", QJsonObject{{"title", "Note"}, {"header", "<h2>To do</h2>"}, {"body", "milk <b>&</b> eggs"}}},
                           {"quit", true}};
    const ProcessResult result = runShell(
        sourcePath("qml/Main.qml"),
        {{"VESK_ROOT", dir.file("root")},
         {"VESK_PRINT_BIN", sourcePath("testing/fakes/fake_print")},
         {"FAKE_PRINT_DIR", dir.file("runs")},
         {"FAKE_PRINT_SCRIPT", dir.file("script.json")},
         {"VESK_PAGE_ARGS", QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString()}},
        {"VESK_MODE", "SWTFB_WIDTH", "SWTFB_HEIGHT"}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The search runs beside the details and the job: its lines in their
    // own order, the rest in theirs.
    const std::string textPdf = dir.file("root/data/print/job/text.pdf");
    std::vector<std::string> search, job;
    // Splitting by prefix keeps the order within each group strict while leaving open how the two
    // interleave.
    for (const std::string &line : taggedLines(result.err, "qml: printer "))
        (line.starts_with("searching") || line.starts_with("found") ? search : job).push_back(line);
    EXPECT_EQ(search, (std::vector<std::string>{"searching true", "found Office ipp://10.0.0.9:631/ipp/print",
                                                "searching false"}))
        << result.err;
    // The job's "done" line adds no progress entry: success is logged when the process ends. The
    // count of saved printers goes from 0 to 1 once the details have arrived.
    EXPECT_EQ(job, (std::vector<std::string>{
                       "saved 0",
                       "info ipp://10.0.0.7:631/ipp/print",
                       R"(details Desk formats ["application/pdf"])",
                       "saved 1",
                       "text pdf " + textPdf,
                       "print " + textPdf + " pages 1",
                       "progress Sending to the printer…",
                       "progress Printing…",
                       "finished true Printed",
                   }))
        << result.err;

    std::string printed;
    // There are three runs, one each for the search, the details and the job. The first two
    // overlap, so the job's run is found by its arguments and not by a fixed number.
    for (int run = 1; run <= 3; ++run)
        if (readFile(dir.file("runs/run-" + std::to_string(run) + ".args")) == "print\n")
            printed = dir.file("runs/run-" + std::to_string(run) + ".doc");
    ASSERT_FALSE(printed.empty());
    const ProcessResult text = runProcess({"pdftotext", printed, "-"});
    EXPECT_NE(text.out.find("To do"), std::string::npos) << text.out;
    // The body's tags must come out as typed, since it is plain text here, whereas the header's
    // words are looked for without their markup.
    EXPECT_NE(text.out.find("milk <b>&</b> eggs"), std::string::npos) << text.out;
    EXPECT_NE(readFile(dir.file("root/data/print/printers.json")).find("\"name\": \"Desk\""), std::string::npos);
}

}  // namespace
