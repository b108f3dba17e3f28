// Runs the real vesk-shell with our interface over a sample of the stock
// library: the library page lists it, opens a folder with its path, and
// adds a PDF that the listing shows at once.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/documents/testing/rm_sample/rm_sample_store.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Each test starts from a freshly written sample store and runs the shell as a process of its own,
// so results can be read only from its exit code, the tagged lines on its error output and the
// files it leaves.
class RmLibraryShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable must be set, and to a folder that may be lost: it is removed with all its
        // contents on the next line.
        store = std::getenv("VESK_XOCHITL_DIR");
        std::filesystem::remove_all(store);
        QString error;
        ASSERT_TRUE(rmsample::writeSampleStore(QString::fromStdString(store), &error)) << error.toStdString();
    }
    ProcessResult run(const std::string &args)
    {
        return runShell(sourcePath("qml/Main.qml"), {{"VESK_PAGE_ARGS", args}}, {"VESK_TOUCH_DEVICE", "VESK_PEN_DEVICE"});
    }
    // The search finds the quote that closes the id and the space after it, and skips both. For an
    // empty id, "" [...], the match is at 1 and the array starts at 3.
    static QJsonArray listed(const std::string &line)
    {
        // "<folder id as JSON> <items as JSON>"
        const size_t space = line.find("\" ");
        return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(space + 2))).array();
    }
    // Joins name and kind, as in "Projects:folder", so one comparison checks both and the order
    // too.
    static std::vector<std::string> names(const QJsonArray &items)
    {
        std::vector<std::string> out;
        for (const QJsonValue &item : items)
            out.push_back(item["name"].toString().toStdString() + ":" + item["kind"].toString().toStdString());
        return out;
    }
    std::string store;
    TempDir dir;
};

TEST_F(RmLibraryShell, ListsTheTopAndAFolder)
{
    ProcessResult result = run(R"({"action":"rmlib","quit":true})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(taggedLines(result.err, "rmlib-page available "), std::vector<std::string>{"true"});
    std::vector<std::string> folders = taggedLines(result.err, "rmlib-page folder ");
    ASSERT_EQ(folders.size(), 1u) << result.err;
    EXPECT_EQ(names(listed(folders[0])), (std::vector<std::string>{"Projects:folder", "Field guide:pdf", "Short stories:epub"}));

    // Relies on the Projects folder being the first sample item.
    const std::string projects = rmsample::sampleItems()[0].id;
    result = run(R"({"action":"rmlib","quit":true,"folder":")" + projects + "\"}");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    folders = taggedLines(result.err, "rmlib-page folder ");
    ASSERT_EQ(folders.size(), 1u) << result.err;
    const QJsonArray inside = listed(folders[0]);
    EXPECT_EQ(names(inside), (std::vector<std::string>{"sketches:folder", "Meeting notes:notebook"}));
    EXPECT_EQ(inside[0]["count"].toInt(), 1);
    EXPECT_EQ(inside[1]["pages"].toInt(), 2);
}

TEST_F(RmLibraryShell, AddsAPdfThatIsListedAtOnce)
{
    const std::string pdf = dir.file("Report.PDF");
    writeFile(pdf, "%PDF-1.4 report\n");
    // notes.txt isn't written here and needn't be: its suffix is refused before the path is
    // opened.
    const std::string args = R"({"action":"rmlib","quit":true,"exports":[{"path":")" + pdf
        + R"(","name":"Report"},{"path":")" + dir.file("notes.txt") + R"(","name":"Notes"}]})";
    const ProcessResult result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> exports = taggedLines(result.err, "rmlib-page export ");
    ASSERT_EQ(exports.size(), 2u) << result.err;
    // The line starts with the export's position and a space, "0 {...}", so two characters are
    // dropped to reach the JSON.
    const QJsonObject added = QJsonDocument::fromJson(QByteArray::fromStdString(exports[0].substr(2))).object();
    ASSERT_TRUE(added["ok"].toBool()) << exports[0];
    const std::string id = added["id"].toString().toStdString();
    EXPECT_TRUE(std::filesystem::exists(store + "/" + id + ".pdf"));
    EXPECT_EQ(exports[1], R"(1 {"error":"Only PDFs and EPUBs can go to reMarkable.","ok":false})");
    const std::vector<std::string> folders = taggedLines(result.err, "rmlib-page folder ");
    // A single listing is printed in this run, so it must already hold the new PDF.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(names(listed(folders[0])),
              (std::vector<std::string>{"Projects:folder", "Field guide:pdf", "Report:pdf", "Short stories:epub"}));
}

}  // namespace
