// The PDF engine binding against the fake engine's variants. The engine is
// loaded once per process, so every case runs in a fresh process of this
// program of its own: the parent test starts one per row of the table, with
// the environment the row gives, and the child runs the row's checks.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/testing/fake_engine.h"
#include "testing/captured_stderr.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// An unset variable reads as an empty string, since a std::string can't be built from null.
std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The same path that openFirstCandidate() builds, but without its default root, so it relies on
// the parent having set VESK_ROOT.
std::string rootLibrary() { return env("VESK_ROOT") + "/lib/libpdfium.so"; }

bool isLoaded(const std::string &path) { return FakeEngine(path).loaded(); }

// Each check runs in its own process, before anything else there has
// touched the engine.
const std::map<std::string, std::function<void()>> &childChecks()
{
    // The keys are the case names the parent hands over in PDF_ENGINE_CASE, so a key and its row
    // in the table change together.
    static const std::map<std::string, std::function<void()>> checks = {
        {"missing-override-falls-through-to-root",
         [] {
             // VESK_PDFIUM names a file that doesn't exist here, so the first dlopen() fails and
             // the loop goes on to the root's copy.
             const Pdfium &api = pdfiumApi();
             ASSERT_TRUE(api.ok);
             EXPECT_TRUE(api.canWrite);
             EXPECT_NE(api.FPDF_RenderPageBitmapWithMatrix, nullptr);
             const FakeEngine engine(rootLibrary());
             ASSERT_TRUE(engine.loaded());
             // The font folders: the root's, then the system's.
             EXPECT_EQ(engine.log(),
                       "InitLibraryWithConfig 2 " + env("VESK_ROOT") + "/fonts|/usr/share/fonts no-isolate 0\n");
         }},
        {"library-lacking-width-fails-silently",
         [] {
             // Capturing starts before the first pdfiumApi() call, because the load, and anything
             // it prints, happens inside that call.
             CapturedStderr err;
             const Pdfium &api = pdfiumApi();
             EXPECT_FALSE(api.ok);
             EXPECT_FALSE(api.canWrite);
             // Nothing of a failed load stays in the record.
             EXPECT_EQ(api.FPDF_InitLibrary, nullptr);
             // FPDF_LoadDocument is looked up before the missing width function, so it was found;
             // it is null only because the load returns a fresh record.
             EXPECT_EQ(api.FPDF_LoadDocument, nullptr);
             EXPECT_EQ(api.FPDFText_LoadPage, nullptr);
             // Only a load that opens no library prints a message; a missing entry point ends it
             // without one.
             EXPECT_EQ(err.text(), "");
             const FakeEngine opened(env("VESK_PDFIUM"));
             ASSERT_TRUE(opened.loaded()) << "the library stays loaded";
             EXPECT_EQ(opened.log(), "") << "never initialised";
             // The loop over the candidates stops at the first library that opens, and the entry
             // points are checked after that, so an incomplete override doesn't lead to the root's
             // copy.
             EXPECT_FALSE(isLoaded(rootLibrary())) << "the root's library is not tried";
             PdfDocument document;
             EXPECT_FALSE(document.engineAvailable());
         }},
        {"no-matrix-render-means-no-zoom",
         [] {
             const Pdfium &api = pdfiumApi();
             ASSERT_TRUE(api.ok);
             // This entry is optional and outside the writing group, so its absence costs neither
             // ok nor canWrite.
             EXPECT_EQ(api.FPDF_RenderPageBitmapWithMatrix, nullptr);
             EXPECT_NE(api.FPDFText_GetText, nullptr);
             EXPECT_TRUE(api.canWrite);
             PdfDocument document;
             EXPECT_TRUE(document.engineAvailable());
             EXPECT_FALSE(document.canZoom());
         }},
        {"no-save-means-no-writing",
         [] {
             const Pdfium &api = pdfiumApi();
             ASSERT_TRUE(api.ok);
             EXPECT_FALSE(api.canWrite);
             // One missing name clears canWrite, yet the others of the group keep their pointers,
             // so code that writes must ask canWrite and not a single pointer.
             EXPECT_EQ(api.FPDF_SaveAsCopy, nullptr);
             EXPECT_NE(api.FPDFPage_GetRotation, nullptr);
             EXPECT_NE(api.FPDFPageObj_NewImageObj, nullptr);
             EXPECT_TRUE(PdfDocument().canZoom());
             TempDir dir;
             // The fake engine's documents are JSON. Both inputs exist and the canvas has a size,
             // so the refusal below comes from canWrite and not from bad input.
             writeFile(dir.file("doc.pdf"), R"({"pages": [{"width": 100, "height": 100}]})");
             writeFile(dir.file("notes.json"), R"({"canvas": [100, 100], "pages": {"0": [{"p": [1, 2]}]}})");
             const QString dest = QString::fromStdString(dir.file("copy.pdf"));
             EXPECT_EQ(PdfDocument().exportWithNotes(QString::fromStdString(dir.file("doc.pdf")),
                                                     QString::fromStdString(dir.file("notes.json")), dest),
                       QStringLiteral("This Vellora install can't write PDFs."));
             EXPECT_FALSE(fileExists(dest.toStdString()));
         }},
        {"without-config-init-plain-init",
         [] {
             ASSERT_TRUE(pdfiumApi().ok);
             EXPECT_EQ(pdfiumApi().FPDF_InitLibraryWithConfig, nullptr);
             // The whole log is compared, so this also shows that the plain call ran once and
             // nothing else was called.
             EXPECT_EQ(FakeEngine(env("VESK_PDFIUM")).log(), "InitLibrary\n");
         }},
        {"without-text-entry-points-no-page-texts",
         [] {
             ASSERT_TRUE(pdfiumApi().ok);
             EXPECT_FALSE(pdfiumApi().hasPageTexts());
             TempDir dir;
             // The page does have text, so an empty result can't be put down to an empty page.
             writeFile(dir.file("text.pdf"), R"({"pages": [{"width": 100, "height": 100, "text": "words"}]})");
             EXPECT_TRUE(PdfDocument::pageTexts(QString::fromStdString(dir.file("text.pdf")), 400).isEmpty());
             EXPECT_EQ(FakeEngine(env("VESK_PDFIUM")).log().find("LoadDocument"), std::string::npos)
                 << "the document is not even opened";
         }},
        {"nothing-opens-says-so-once",
         [] {
             CapturedStderr err;
             EXPECT_FALSE(pdfiumApi().ok);
             // The second call returns the kept record without loading again; the one-line check
             // below would fail if it printed a second message.
             EXPECT_FALSE(pdfiumApi().ok);
             const std::string text = err.text();
             const std::string start = "[vesk] PDF engine not found (";
             // rfind() with position 0 can match only at the start, which makes this a "starts
             // with" test.
             ASSERT_EQ(text.rfind(start, 0), 0u) << text;
             EXPECT_NE(text.find(rootLibrary()), std::string::npos) << "the loader's own error: " << text;
             EXPECT_EQ(text.substr(text.size() - 2), ")\n");
             // The first newline must be the last character: in a text of 80 characters, at index
             // 79.
             EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;

             PdfDocument document;
             // The spy is connected before setSource(), and no event loop runs before the count is
             // read, so the signal has to come during that call.
             QSignalSpy loaded(&document, &PdfDocument::loaded);
             document.setSource(QStringLiteral("/nowhere/file.pdf"));
             EXPECT_EQ(loaded.count(), 1);
             EXPECT_EQ(document.error(), QStringLiteral("The PDF reader is missing from this Vellora install."));
             EXPECT_EQ(document.pageCount(), 0);
             EXPECT_TRUE(PdfDocument::pageTexts(QStringLiteral("/nowhere/file.pdf"), 400).isEmpty());
             EXPECT_EQ(PdfDocument::countPages(QStringLiteral("/nowhere/file.pdf")), 0);
             EXPECT_EQ(PdfDocument::renderPages(QStringLiteral("/nowhere/file.pdf"), 0, 0, QSize(10, 10),
                                                [](const QImage &) { return true; }),
                       QStringLiteral("The PDF engine isn't installed."));
             // None of these paths exists, but the export asks for the engine before it opens the
             // notes, so the answer is about writing and not about unreadable notes.
             EXPECT_EQ(document.exportWithNotes(QStringLiteral("/nowhere/file.pdf"), QStringLiteral("/nowhere/notes"),
                                                QStringLiteral("/nowhere/copy.pdf")),
                       QStringLiteral("This Vellora install can't write PDFs."));
             EXPECT_EQ(document.outline(), QVariantList());
         }},
        {"two-threads-first-call-one-load",
         [] {
             constexpr int threads = 4;
             // Each thread waits here until all four have arrived, so that their first calls come
             // close together.
             std::latch start(threads);
             // Sized up front, so each thread writes an element of its own and the vector never
             // grows while they run; no lock is needed.
             std::vector<const Pdfium *> seen(threads, nullptr);
             std::vector<std::thread> callers;
             for (int i = 0; i < threads; ++i) {
                 callers.emplace_back([&, i] {
                     start.arrive_and_wait();
                     seen[i] = &pdfiumApi();
                 });
             }
             // Joining comes before any read of seen, which makes the threads' writes visible
             // here.
             for (std::thread &caller : callers)
                 caller.join();
             for (const Pdfium *record : seen)
                 EXPECT_EQ(record, seen[0]);
             ASSERT_TRUE(seen[0]->ok);
             const std::string log = FakeEngine(env("VESK_PDFIUM")).log();
             EXPECT_EQ(log.rfind("InitLibraryWithConfig", 0), 0u) << log;
             // One newline is one logged call: a second load would have added another
             // initialisation line.
             EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
         }},
    };
    return checks;
}

// Does the child's half of the work. In an ordinary run of the program the variable is unset and
// the test skips itself, so the engine isn't loaded in the parent's process.
TEST(PdfEngineChild, Runs)
{
    const char *name = std::getenv("PDF_ENGINE_CASE");
    if (!name)
        GTEST_SKIP() << "runs only as a child of EachCaseInAFreshProcess";
    const auto check = childChecks().find(name);
    // An unknown name must stop here, before the end iterator is dereferenced.
    ASSERT_NE(check, childChecks().end()) << name;
    // A failed ASSERT inside the check returns only from the lambda, but the failure is recorded
    // for this test and gives the child a nonzero exit code.
    check->second();
}

// One row of the table. The library fields hold names of environment variables, which the parent
// resolves with env(), not paths. If override is set, missingOverride is not looked at.
struct Case {
    const char *name;
    const char *override;   // variable naming the library for VESK_PDFIUM; null: unset
    bool missingOverride;   // VESK_PDFIUM names a file that is not there
    const char *rootLibrary;  // variable naming the library copied into the root; null: none
    std::map<std::string, std::string> extraEnv;
};

TEST(PdfEngine, EachCaseInAFreshProcess)
{
    const std::vector<Case> cases = {
        {"missing-override-falls-through-to-root", nullptr, true, "PDF_FAKE_FULL", {}},
        {"library-lacking-width-fails-silently", "PDF_FAKE_NOWIDTH", false, "PDF_FAKE_FULL", {}},
        {"no-matrix-render-means-no-zoom", "PDF_FAKE_NOMATRIX", false, nullptr, {}},
        {"no-save-means-no-writing", "PDF_FAKE_NOSAVE", false, nullptr, {}},
        {"without-config-init-plain-init", "PDF_FAKE_NOCONFIG", false, nullptr, {}},
        {"without-text-entry-points-no-page-texts", "PDF_FAKE_NOTEXT", false, nullptr, {}},
        {"nothing-opens-says-so-once", nullptr, false, nullptr, {}},
        // Every engine call takes a while, so the threads meet inside the load.
        {"two-threads-first-call-one-load", "PDF_FAKE_FULL", false, nullptr, {{"FAKE_PDF_DELAY_US", "20000"}}},
    };
    // Catches a check that was added without a row, which would otherwise never run. A row whose
    // name has no check fails in the child.
    ASSERT_EQ(cases.size(), childChecks().size());
    // The program's real path, independent of how it was started or of the current folder.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Copies, so each library has a path and file of its own and the
        // child can tell which one the loader took.
        const std::string root = dir.file("root");
        // Made even when no library is copied in; the root candidate then fails because the file
        // is missing.
        std::filesystem::create_directories(root + "/lib");
        ProcessOptions options;
        // The row's extras go in first, so the variables set below win over an extra of the same
        // name.
        options.env = c.extraEnv;
        options.env["PDF_ENGINE_CASE"] = c.name;
        options.env["VESK_ROOT"] = root;
        if (c.rootLibrary)
            std::filesystem::copy_file(env(c.rootLibrary), root + "/lib/libpdfium.so");
        if (c.override) {
            options.env["VESK_PDFIUM"] = dir.file("override.so");
            std::filesystem::copy_file(env(c.override), dir.file("override.so"));
        } else if (c.missingOverride) {
            options.env["VESK_PDFIUM"] = dir.file("missing.so");
        } else {
            // Removed explicitly, so that a value set for the parent can't reach the child and be
            // tried ahead of the root's library.
            options.unsetEnv.push_back("VESK_PDFIUM");
        }
        const ProcessResult result = runProcess({self, "--gtest_filter=PdfEngineChild.Runs"}, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        // The exit code alone is not enough: a skipped test, or a filter that matches nothing,
        // also ends with 0 but reports 0 tests passed.
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
    }
}

// Pins the list in forEachEntry() without loading a library, so adding, moving or reflagging an
// entry there has to be repeated here.
TEST(PdfEngine, EntryPointsInTheRecordsOrder)
{
    const std::vector<pdfengine::EntryPoint> points = pdfengine::entryPoints();
    ASSERT_EQ(points.size(), 51u);
    int required = 0;
    for (const auto &point : points)
        required += point.required;
    EXPECT_EQ(required, 13);
    EXPECT_STREQ(points.front().name, "FPDF_InitLibrary");
    EXPECT_STREQ(points[1].name, "FPDF_InitLibraryWithConfig");
    // Thirteen required entries and the optional FPDF_InitLibraryWithConfig fill indices 0 to 13,
    // so this is the last required one.
    EXPECT_STREQ(points[13].name, "FPDFBitmap_Destroy");
    EXPECT_STREQ(points.back().name, "FPDFBookmark_GetAction");
    EXPECT_EQ(pdfengine::writingGroup(),
              (std::vector<std::string>{"FPDFPage_GetRotation", "FPDFPage_GetCropBox", "FPDFPage_GetMediaBox",
                                        "FPDFPageObj_NewImageObj", "FPDFImageObj_SetBitmap",
                                        "FPDFImageObj_SetMatrix", "FPDFPage_InsertObject",
                                        "FPDFPage_GenerateContent", "FPDF_SaveAsCopy"}));
}

}  // namespace
