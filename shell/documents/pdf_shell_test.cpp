// Runs the real vesk-shell with our interface and the engine stand-in: the
// PDF page lists the PDFs of Documents and opens one, whose page then shows
// in the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Sets up a fresh Documents folder for each test and runs the shell as a separate process. The
// tests judge it by the tagged lines in its error output and by the snapshot it leaves in
// shown.png.
class PdfShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // VESK_ROOT has to be set before the test starts, since a std::string can't be built from
        // the null that getenv returns otherwise.
        documents = std::string(std::getenv("VESK_ROOT")) + "/data/Documents";
        // Clears what an earlier test left, such as guide.pdf, which would otherwise turn up in
        // the listing.
        std::filesystem::remove_all(documents);
        std::filesystem::create_directories(documents + "/Later");
        ASSERT_TRUE(samplepdf::write(QString::fromStdString(documents + "/book.pdf"),
                                     {{{612, 792}, Qt::red, {}}, {{612, 792}, Qt::green, {}}, {{612, 792}, Qt::blue, {}}}));
        writeFile(documents + "/notes.txt", "not a PDF\n");
        writeFile(documents + "/a.pdf", "%PDF-1.4 (broken)\n");
    }
    ProcessResult run(const std::string &args, std::map<std::string, std::string> env = {})
    {
        // emplace leaves an existing key alone, so a value the test passes in env wins over these
        // defaults.
        env.emplace("VESK_PAGE_ARGS", args);
        env.emplace("VESK_SNAPSHOT", dir.file("shown.png"));
        env.emplace("VESK_SNAPSHOT_MS", "2000");
        return runShell(sourcePath("qml/Main.qml"), env, {"VESK_TOUCH_DEVICE", "VESK_PEN_DEVICE"});
    }
    TempDir dir;
    std::string documents;
};

TEST_F(PdfShell, ListsThePdfsOfDocuments)
{
    const ProcessResult result = run(R"({"action":"pdf"})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The damaged a.pdf is expected in the list, while notes.txt and the folder Later are not.
    EXPECT_EQ(taggedLines(result.err, "pdf-page listed "), std::vector<std::string>{"a.pdf,book.pdf"}) << result.err;
}

TEST_F(PdfShell, OpensAPdfAtAPage)
{
    // Pages count from 0 here, so this asks for the second page, the green one.
    const ProcessResult result = run(R"({"action":"pdf","file":"book.pdf","page":1})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The line holds the page count and then the quoted error text, empty on success.
    EXPECT_EQ(taggedLines(result.err, "pdf-page loaded "), std::vector<std::string>{"3 \"\""}) << result.err;
    const std::vector<std::string> shown = taggedLines(result.err, "pdf-page shown ");
    ASSERT_FALSE(shown.empty()) << result.err;
    // The page may report more than once while it settles; the last line is the state that counts.
    EXPECT_EQ(shown.back(), "1 zoom 1 true");
    // The canvas starts 112 pixels down; the page, 954 x 1234 on it, has its
    // green area from 247 to 987 pixels below the canvas's top.
    const QImage window(QString::fromStdString(dir.file("shown.png")));
    ASSERT_EQ(window.size(), QSize(954, 1696));
    // Row 700 is 588 below the canvas's top, inside the green area; row 300 is only 188 below it,
    // on the page's white margin.
    EXPECT_EQ(window.pixel(477, 700), qRgb(0, 255, 0));
    EXPECT_EQ(window.pixel(477, 300), qRgb(255, 255, 255));
}

TEST_F(PdfShell, OffersTheOutlineAndThePagesLinks)
{
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";
    // An object's number is its place in this list, from 1: the pages are 3 and 4, the outline 5
    // with its entries 6 and 7, and the link 8. Adding an object in the middle means renumbering
    // the references.
    writeFile(documents + "/guide.pdf",
              samplepdf::fromObjects({
                  "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                  page + " /Annots [8 0 R] >>",
                  page + " >>",
                  "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>",
                  "<< /Title (Start) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
                  "<< /Title (End) /Parent 5 0 R /Prev 6 0 R /Dest [4 0 R /Fit] >>",
                  "<< /Type /Annot /Subtype /Link /Rect [100 600 300 700] /Dest [4 0 R /Fit] >>",
              }));
    const ProcessResult result = run(R"({"action":"pdf","file":"guide.pdf"})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> outline = taggedLines(result.err, "pdf-page outline ");
    ASSERT_EQ(outline.size(), 1u) << result.err;
    EXPECT_NE(outline[0].find(R"("title":"Start")"), std::string::npos) << outline[0];
    EXPECT_NE(outline[0].find(R"("title":"End")"), std::string::npos) << outline[0];
    const std::vector<std::string> links = taggedLines(result.err, "pdf-page links ");
    ASSERT_FALSE(links.empty()) << result.err;
    // The link's target, object 4, is the second page, so its index is 1.
    EXPECT_NE(links.back().find(R"("page":1)"), std::string::npos) << links.back();
}

TEST_F(PdfShell, SaysWhatIsWrong)
{
    const ProcessResult broken = run(R"({"action":"pdf","file":"a.pdf"})");
    // A file that can't be opened is reported on the page, and the shell still ends normally.
    ASSERT_EQ(broken.exitCode, 0) << broken.err;
    EXPECT_EQ(taggedLines(broken.err, "pdf-page loaded "),
              std::vector<std::string>{"0 \"This file isn't a PDF, or it's damaged.\""});

    // The PDF itself is intact, so the message can only come from the engine path that leads
    // nowhere.
    const ProcessResult noEngine =
        run(R"({"action":"pdf","file":"book.pdf"})", {{"VESK_PDFIUM", dir.file("nothing-here.so")}});
    ASSERT_EQ(noEngine.exitCode, 0) << noEngine.err;
    EXPECT_EQ(taggedLines(noEngine.err, "pdf-page loaded "),
              std::vector<std::string>{"0 \"The PDF reader is missing from this Vellora install.\""});
    EXPECT_NE(noEngine.err.find("[vesk] PDF engine not found ("), std::string::npos);
}

}  // namespace
