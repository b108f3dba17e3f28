// Page ids and a page's files in its notebook folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "shell/notebooks/notebook_pages.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using vesk::testing::TempDir;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;

// Spaces are allowed in an id; empty names, dot names, separators and NUL are not.
TEST(PageIds, OnlyOnePlainPathComponentIsAnId)
{
    // The NUL is appended as a QChar because a plain literal would be cut off at it.
    const struct {
        QString id;
        bool safe;
    } cases[] = {{"p1", true},       {"p42", true},  {"page one", true}, {"", false},     {".", false},
                 {"..", false},      {"../p1", false}, {"a/b", false},  {"a\\b", false}, {"/etc", false},
                 {QString("p1") + QChar(0), false}};
    for (const auto &c : cases)
        EXPECT_EQ(isSafePageId(c.id), c.safe) << c.id.toStdString();
}

TEST(PageIds, ANewIdSkipsIdsInUseAndFilesLeftInTheFolder)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    writeFile(dir.file("pages/p3.json"), "{}");
    // Two ids start the count at p3, whose file exists though no id lists it, so p4 is next.
    EXPECT_EQ(newPageId({"p1", "p2"}, folder), "p4");
    // The count starts from the number of ids, not the highest one: a single id gives p2 even
    // though that id is p7.
    EXPECT_EQ(newPageId({"p7"}, folder), "p2");
    EXPECT_EQ(newPageId({}, folder), "p1");
}

TEST(PageFiles, RemovingAPageTakesItsFilesOnly)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    // Covers all three places p1 owns, plus a neighbouring page and the notebook's own file, which
    // must survive.
    for (const char *file : {"pages/p1.json", "pages/p1/L0.png", "thumbs/p1.png", "pages/p2.json", "notebook.json"})
        writeFile(dir.file(file), "x");
    removePageFiles(folder, "p1");
    EXPECT_FALSE(fileExists(dir.file("pages/p1.json")));
    // The cache folder must go together with the layer file inside it.
    EXPECT_FALSE(fileExists(dir.file("pages/p1")));
    EXPECT_FALSE(fileExists(dir.file("thumbs/p1.png")));
    EXPECT_TRUE(fileExists(dir.file("pages/p2.json")));

    // An id that is no plain component never reaches the file system.
    for (const char *id : {"", "..", "."})
        removePageFiles(folder + "/pages", id);
    // With pages passed as the notebook folder, ".." would name pages/pages/.., which is the
    // folder holding p2.json.
    EXPECT_TRUE(fileExists(dir.file("pages/p2.json")));
    EXPECT_TRUE(fileExists(dir.file("notebook.json")));
}

TEST(PageFiles, CopyingAFolderCopiesItsTreeAndReplacesFiles)
{
    TempDir dir;
    writeFile(dir.file("from/L0.png"), "zero");
    writeFile(dir.file("from/sub/L1.png"), "one");
    writeFile(dir.file("from/.hidden"), "secret");
    // The target already holds an L0.png with other content, so the copy has to replace it.
    writeFile(dir.file("to/L0.png"), "old");
    EXPECT_TRUE(copyDirectory(QString::fromStdString(dir.file("from")), QString::fromStdString(dir.file("to"))));
    EXPECT_EQ(readFile(dir.file("to/L0.png")), "zero");
    EXPECT_EQ(readFile(dir.file("to/sub/L1.png")), "one");
    // The hidden file is skipped, and skipping it does not count as a failed copy.
    EXPECT_FALSE(fileExists(dir.file("to/.hidden")));
}

}  // namespace
