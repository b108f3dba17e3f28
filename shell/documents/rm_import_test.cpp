/*
 * Checks the naming helpers on their own, then whole imports from a stock store that the fixture
 * builds on disk. An import test fills the store, calls importItem, and compares both the returned
 * counts and the files that appear. Notebook tests also need setNotebooks first, since without a
 * root a notebook is only counted as skipped. Written notebooks are read back as raw JSON and, in
 * one test, through the page loader and the canvas as well.
 */
#include "shell/documents/rm_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include "shell/documents/testing/rm_store_fixture.h"
#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/testing/canvas_scene.h"

namespace {

using rmsample::ballpoint;
using rmsample::StockNotebookPage;

// Documents land under dest and converted notebooks under notebooks. The two are kept apart so a
// test can tell that neither kind strays into the other's place.
class RmImportTest : public rmsample::RmStoreFixture {
protected:
    QByteArray read(const QString &file) const
    {
        // A missing file yields a visible marker instead of an empty array, so it can't be
        // mistaken for an existing empty file.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString dest = path("Documents/Imported");
    QString notebooks = path("notebooks");
};

// Trimming comes before the test for dots, which is why " ... " is replaced, while "../etc" only
// loses its slash and stays a single harmless-looking component, "..-etc".
TEST(RmImportNames, CleanNamesAreOnePathComponent)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Report", "Report"}, {"a/b", "a-b"},         {"a\\b", "a-b"},          {"  ", "Untitled"},
        {"", "Untitled"},     {".", "Untitled"},      {"..", "Untitled"},       {" ... ", "Untitled"},
        {"/", "-"},           {" x.y ", "x.y"},       {"../etc", "..-etc"},
    };
    for (const auto &[name, clean] : cases)
        EXPECT_EQ(rmimport::cleanItemName(QString::fromUtf8(name)), QString::fromUtf8(clean)) << name;
}

// The number goes before the last dot even where that dot isn't a file suffix, as in "Notes 1
// (2).2". A name without a dot gets the number at its end.
TEST(RmImportNames, UniquePathCountsBeforeTheLastSuffix)
{
    vesk::testing::TempDir scratch;
    const QString folder = QString::fromStdString(scratch.path());
    struct Case {
        const char *name;
        std::vector<const char *> taken;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"Report.pdf", {}, "Report.pdf"},
        {"Report.pdf", {"Report.pdf"}, "Report (2).pdf"},
        {"Report.pdf", {"Report.pdf", "Report (2).pdf"}, "Report (3).pdf"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar (2).gz"},
        {"Notes 1.2", {"Notes 1.2"}, "Notes 1 (2).2"},
        {"Plain", {"Plain"}, "Plain (2)"},
    };
    for (const Case &c : cases) {
        // The cases share one folder, so names taken by the case before must be gone first.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const char *taken : c.taken)
            vesk::testing::writeFile(scratch.file(taken), "x");
        EXPECT_EQ(rmimport::uniquePath(folder, c.name), folder + "/" + c.expected) << c.name;
    }
    // A dangling link still takes its name.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The target doesn't exist, so exists() alone would call the name free.
    QFile::link(folder + "/nowhere", folder + "/Linked");
    EXPECT_EQ(rmimport::uniquePath(folder, "Linked"), folder + "/Linked (2)");
    // With every number taken there is no free name rather than a taken one.
    vesk::testing::writeFile(scratch.file("Full"), "x");
    // Together with the plain "Full" this takes all 999 names that uniquePath tries.
    for (int n = 2; n <= 999; ++n)
        vesk::testing::writeFile(scratch.file("Full (" + std::to_string(n) + ")"), "x");
    EXPECT_EQ(rmimport::uniquePath(folder, "Full"), QString());
}

// The cases build on one another: every import goes to the same destination, so the second
// "Report" finds its name taken. "Paper.PDF" shows that a suffix in another case isn't added
// twice, and the blank and dotted names both become "Untitled" but don't collide, because their
// suffixes differ.
TEST_F(RmImportTest, DocumentsAreCopiedUnderFreeNamesAndNeverOverwrite)
{
    struct Case {
        const char *id;
        const char *name;
        const char *kind;
        const char *expected;
    };
    const Case cases[] = {
        {"report", "Report", "pdf", "Report.pdf"},   {"report-2", "Report", "pdf", "Report (2).pdf"},
        {"upper", "Paper.PDF", "pdf", "Paper.PDF"}, {"slash", "a/b", "pdf", "a-b.pdf"},
        {"blank", "   ", "pdf", "Untitled.pdf"},    {"dots", "..", "epub", "Untitled.epub"},
        {"book", "Book", "epub", "Book.epub"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        document(c.id, c.name, c.kind);
        const QVariantMap result = library.importItem(c.id, dest);
        const QString target = dest + "/" + c.expected;
        EXPECT_EQ(result, (QVariantMap{{"imported", 1}, {"notebooks", 0}, {"skipped", 0}, {"path", target}}));
        // The content carries the id, so this shows which source ended up under the name.
        EXPECT_EQ(read(target), "%PDF-1.4 " + QByteArray(c.id));
    }
    // The first Report is still the first one.
    EXPECT_EQ(read(dest + "/Report.pdf"), "%PDF-1.4 report");
}

// Only an entry that was found and then failed counts as skipped. An unknown id and an unusable
// destination both return plain zeros, so a caller can't tell these two apart from the result.
TEST_F(RmImportTest, MissingItemsAndFilesAreCounted)
{
    document("gone-file", "Lost", "pdf");
    QFile::remove(store + "/gone-file.pdf");
    // The store still lists the document, but its file is gone, so the lookup succeeds and the
    // copy fails.
    EXPECT_EQ(library.importItem("gone-file", dest),
              (QVariantMap{{"imported", 0}, {"notebooks", 0}, {"skipped", 1}, {"path", ""}}));
    EXPECT_EQ(library.importItem("no-such-id", dest),
              (QVariantMap{{"imported", 0}, {"notebooks", 0}, {"skipped", 0}, {"path", ""}}));
    // A destination that can't be made: a file stands in its way.
    document("kept", "Kept", "pdf");
    vesk::testing::writeFile(scratch.file("blocker"), "x");
    EXPECT_EQ(library.importItem("kept", path("blocker/inside")),
              (QVariantMap{{"imported", 0}, {"notebooks", 0}, {"skipped", 0}, {"path", ""}}));
}

// Three documents and one notebook are spread over two levels, and the counts must add up across
// the recursion. The returned path is the recreated top folder, not the first document inside it.
TEST_F(RmImportTest, AFolderIsRecreatedWithEverythingInside)
{
    folder("top", "Projects");
    document("one", "One", "pdf", "top");
    document("two", "Two", "epub", "top");
    folder("sub", "Drafts", "top");
    document("three", "Three", "pdf", "sub");
    library.setNotebooks(notebooks, 1404, 1872);
    notebook("nb", "Sketch", {{"page-a", "Blank", {}}}, "sub");

    const QVariantMap result = library.importItem("top", dest);
    EXPECT_EQ(result.value("imported").toInt(), 3);
    EXPECT_EQ(result.value("notebooks").toInt(), 1);
    EXPECT_EQ(result.value("skipped").toInt(), 0);
    EXPECT_EQ(result.value("path").toString(), dest + "/Projects");
    EXPECT_EQ(result.value("notebookDir").toString(), notebooks + "/" + notebooksIn(notebooks).value(0));
    EXPECT_EQ(QDir(dest + "/Projects").entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Drafts", "One.pdf", "Two.epub"}));
    // The notebook belongs to this folder in the store, yet leaves nothing here: it goes to the
    // notebooks root.
    EXPECT_EQ(QDir(dest + "/Projects/Drafts").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Three.pdf"});
}

// Each folder is the other's parent. Starting at a, the import makes A, then B inside it, copies
// the document, and meets a again, which is the one skip.
TEST_F(RmImportTest, AFolderChainThatLoopsEndsAndIsCounted)
{
    folder("a", "A", "b");
    folder("b", "B", "a");
    document("doc", "Doc", "pdf", "b");
    const QVariantMap result = library.importItem("a", dest);
    EXPECT_EQ(result.value("imported").toInt(), 1);
    EXPECT_EQ(result.value("skipped").toInt(), 1);
    EXPECT_TRUE(QFileInfo::exists(dest + "/A/B/Doc.pdf"));
    // The repeated folder is caught before any directory is made for it.
    EXPECT_FALSE(QFileInfo::exists(dest + "/A/B/A"));
}

// Follows one notebook from the store to the canvas. The deleted page in the middle must vanish
// without leaving a gap: the third stock page becomes p2, and there is no p3. The lowest point is
// at 22, so the height stays at the base of 1872.
TEST_F(RmImportTest, ANotebookBecomesOurOwnFormatWithExactPages)
{
    library.setNotebooks(notebooks, 1404, 1872);
    notebook("nb", "  Meeting notes  ",
             {{"first", "P Lines medium", {ballpoint({{10, 20, 2, 0.9f}, {11, 21, 4, 0.9f}, {12, 22, 6, 0.9f}})}},
              {"removed", "P Dots S", {ballpoint({{1, 1, 1, 1}})}, true},
              {"second", "LS Grid margin med", {}}});
    const QVariantMap result = library.importItem("nb", dest);
    const QString made = result.value("notebookDir").toString();
    // A notebook counts under notebooks, not imported, and leaves path empty; its place is given
    // by notebookDir alone.
    EXPECT_EQ(result, (QVariantMap{{"imported", 0}, {"notebooks", 1}, {"skipped", 0}, {"path", ""}, {"notebookDir", made}}));
    const QString ms = QString::number(now.toMSecsSinceEpoch());
    // The number at the end comes from a counter shared by the whole process, so it depends on the
    // conversions run before and only its form is checked.
    EXPECT_TRUE(QRegularExpression("^nb-" + ms + "-rm[0-9]+$").match(QFileInfo(made).fileName()).hasMatch()) << made.toStdString();
    EXPECT_EQ(QFileInfo(made).absolutePath(), notebooks);
    EXPECT_TRUE(QDir(dest).isEmpty()) << "a notebook never goes to the chosen folder";

    EXPECT_EQ(read(made + "/pages/p1.json"),
              R"({"h":1872,"layers":[{"name":"Layer 1","opacity":1,"ops":[{"b":"ink","c":"#000000","n":1,"o":1,)"
              R"("p":[100,200,5,110,210,52,120,220,100],"s":6,"t":"s"}],"visible":true}],"seq":2,"template":"lines","v":1,"w":1404})");
    EXPECT_EQ(read(made + "/pages/p2.json"),
              R"({"h":1872,"layers":[{"name":"Layer 1","opacity":1,"ops":[],"visible":true}],"seq":1,"template":"grid","v":1,"w":1404})");
    EXPECT_FALSE(QFileInfo::exists(made + "/pages/p3.json"));
    // The name is trimmed, and the notebook's paper is that of its first kept page.
    EXPECT_EQ(read(made + "/notebook.json"),
              R"({"from":"reMarkable","h":1872,"lastPage":0,"modified":)" + ms.toUtf8() + R"(,"name":"Meeting notes",)"
              R"("pages":["p1","p2"],"paper":"lines","v":1,"w":1404})");
    EXPECT_TRUE(QFileInfo(made + "/pages/p1").isDir());
    EXPECT_TRUE(QFileInfo(made + "/pages/p2").isDir());
    EXPECT_TRUE(QFileInfo(made + "/assets").isDir());
    EXPECT_EQ(QImage(made + "/thumb.png").size(), QSize(300, 400));

    // It loads back as the page engine reads it, with the stroke as written.
    notebook::NotebookPage page;
    ASSERT_TRUE(notebook::loadPage(page, made, "p1"));
    EXPECT_EQ(page.size, QSize(1404, 1872));
    EXPECT_EQ(page.paper, "lines");
    ASSERT_EQ(page.layers.size(), 1);
    ASSERT_EQ(page.layers[0].ops.size(), 1);
    EXPECT_EQ(page.layers[0].ops[0].brush, "ink");
    EXPECT_FLOAT_EQ(page.layers[0].ops[0].size, 6.0f);
    ASSERT_EQ(page.layers[0].ops[0].points.size(), 3);
    // The file holds 120, in tenths of a pixel, and the loader gives back 12.
    EXPECT_FLOAT_EQ(page.layers[0].ops[0].points[2].x, 12.0f);

    // And the drawing item opens it.
    notebook::fixtures::CanvasScene scene;
    ASSERT_TRUE(scene.canvas->open(made));
    EXPECT_EQ(scene.canvas->title(), "Meeting notes");
    EXPECT_EQ(scene.canvas->pageCount(), 2);
    EXPECT_EQ(scene.canvas->paper(), "lines");
}

// The height of 2000 passed to setNotebooks has no effect on the result: the base follows from the
// width alone, 1620 * 1872 / 1404 = 2160 and 954 * 1872 / 1404 = 1272. The limit of three times
// the base is 6480 for the wider page.
TEST_F(RmImportTest, PageHeightFollowsTheWidthAndTheLowestStroke)
{
    struct Case {
        int width;
        float lowestY;
        int height;
    };
    const Case cases[] = {
        {1620, 100, 2160},   // base
        {1620, 3000, 3521},  // 3000 × 1620 / 1404 truncated, plus 60
        {1620, 3e38f, 6480}, // never beyond three times the base
        {954, 10, 1272},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const QString id = QString("nb%1").arg(++n);
        library.setNotebooks(notebooks, c.width, 2000);
        // Only the first page has a stroke, so the height found on the second one proves that it
        // is shared.
        notebook(id, "Tall", {{"p", "", {ballpoint({{5, 5, 1, 1}, {5, c.lowestY, 1, 1}})}},
                              {"q", "", {}}});
        const QString made = library.importItem(id, dest).value("notebookDir").toString();
        EXPECT_EQ(notebook::readJson(made + "/notebook.json").value("h").toInt(), c.height);
        // Every page gets the same height.
        EXPECT_EQ(notebook::readJson(made + "/pages/p2.json").value("h").toInt(), c.height);
        EXPECT_EQ(notebook::readJson(made + "/pages/p2.json").value("w").toInt(), c.width);
    }
}

// Uses the older layout, with ids in pages and templates in a separate file. The empty middle line
// must still count as a line, or the third page would get the wrong paper. One page file is
// damaged and the other two don't exist; all three pages are kept without strokes. The empty name
// falls back to "Notebook".
TEST_F(RmImportTest, PagesComeFromThePageListWhenThereIsNoContentList)
{
    library.setNotebooks(notebooks, 1404, 1872);
    file("old.pagedata", "Dots small\n\nP Lines");
    file("old/x.rm", "damaged");
    metadata("old", "", "", false);
    file("old.content", R"({"fileType":"notebook","pages":["x","y","z"]})");
    const QString made = library.importItem("old", dest).value("notebookDir").toString();
    ASSERT_FALSE(made.isEmpty());
    const QJsonObject description = notebook::readJson(made + "/notebook.json");
    EXPECT_EQ(description.value("name").toString(), "Notebook");
    EXPECT_EQ(description.value("pages").toArray(), (QJsonArray{"p1", "p2", "p3"}));
    const QStringList papers{"dots", "blank", "lines"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject page = notebook::readJson(QString("%1/pages/p%2.json").arg(made).arg(i + 1));
        EXPECT_EQ(page.value("template").toString(), papers[i]);
        EXPECT_TRUE(page.value("layers").toArray()[0].toObject().value("ops").toArray().isEmpty());
    }
}

// Goes through the settings step by step on one library, so the order matters: first no root, then
// a root with a rejected size, then a notebook without pages, and last a name that is too long.
TEST_F(RmImportTest, NotebookSettingsAndEmptyNotebooks)
{
    notebook("nb", "N", {{"p", "", {}}});
    EXPECT_EQ(library.importItem("nb", dest).value("skipped").toInt(), 1) << "no notebooks root yet";

    // The width of 954 would do by itself, but a height below 400 rejects both.
    library.setNotebooks(notebooks, 954, 300);  // too small: the width stays 1620
    const QString made = library.importItem("nb", dest).value("notebookDir").toString();
    EXPECT_EQ(QFileInfo(made).absolutePath(), notebooks);
    EXPECT_EQ(notebook::readJson(made + "/notebook.json").value("w").toInt(), 1620);

    metadata("none", "None", "", false);
    file("none.content", R"({"fileType":"notebook","cPages":{"pages":[]},"pages":[]})");
    EXPECT_EQ(library.importItem("none", dest),
              (QVariantMap{{"imported", 0}, {"notebooks", 0}, {"skipped", 1}, {"path", ""}}));
    // The notebook without pages was turned away before its folder was made, so the earlier one is
    // still the only one.
    EXPECT_EQ(notebooksIn(notebooks).size(), 1);

    notebook("long", QString(100, 'n'), {{"p", "", {}}});
    const QString longMade = library.importItem("long", dest).value("notebookDir").toString();
    EXPECT_EQ(notebook::readJson(longMade + "/notebook.json").value("name").toString(), QString(80, 'n'));
}

// Each case makes one write fail at a different point: after p1 is written, before any page is,
// and once all pages are done. The folder must be gone each time, along with whatever it already
// held, and the import reports one skip.
TEST_F(RmImportTest, AFailedWriteLeavesNoHalfMadeNotebook)
{
    library.setNotebooks(notebooks, 1404, 1872);
    notebook("nb", "N", {{"p", "", {}}, {"q", "", {}}, {"r", "", {}}});
    const std::vector<std::pair<const char *, std::function<bool(const QString &, int)>>> failures = {
        {"second page", [](const QString &f, int) { return f.endsWith("/p2.json"); }},
        {"first page", [](const QString &f, int) { return f.endsWith("/p1.json"); }},
        {"description", [](const QString &f, int) { return f.endsWith("/notebook.json"); }},
    };
    for (const auto &[what, fail] : failures) {
        SCOPED_TRACE(what);
        failWrite = fail;
        EXPECT_EQ(library.importItem("nb", dest),
                  (QVariantMap{{"imported", 0}, {"notebooks", 0}, {"skipped", 1}, {"path", ""}}));
        EXPECT_TRUE(notebooksIn(notebooks).isEmpty()) << notebooksIn(notebooks).join(", ").toStdString();
    }
    // With writes working again the same notebook converts, so the failed attempts left nothing
    // that blocks it.
    failWrite = nullptr;
    EXPECT_EQ(library.importItem("nb", dest).value("notebooks").toInt(), 1);
}

}  // namespace
