// The System object's file entries: confined to the Documents folder of the
// test's own installation root, and timed by the object's clock.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "shell/core/system/system.h"
#include "shell/core/system/testing/system_fixture.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;


// The fixture gives each test a data directory that holds nothing but an empty Documents folder,
// and a System built over a temporary platform directory. Tests write real files there and check
// both the answers of sys and what is left on disk.
class SystemFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the recursive delete: a failed assertion leaves SetUp, so a data directory
        // outside the scratch area is not touched.
        ASSERT_TRUE(dataDirIsScratch()) << "run through ctest: VESK_ROOT must lie in VESK_TEST_SCRATCH";
        QDir(data).removeRecursively();
        QDir().mkpath(docs);
    }

    // Declared before sys, which is built from its path and has to be destroyed first.
    TempDir platformDir;
    System sys{fixturePlatform(QString::fromStdString(platformDir.path()))};
    const QString data = dataDirOf(fixtureRoot());
    const QString docs = data + "/Documents";
};

TEST_F(SystemFiles, OrganisingIsConfinedToDocumentsOfTheDataDirectory)
{
    write(data + "/settings.ini", "keep");
    write(docs + "/a/x.pdf", "x");
    write(docs + "/a/.x.pdf.notes.json", "notes");
    QDir().mkpath(docs + "/b");

    // The refusals run while the sources still exist, so an empty answer means refused, not
    // missing.
    EXPECT_EQ(sys.moveTo(data + "/settings.ini", docs + "/b"), "");
    EXPECT_EQ(sys.moveTo(docs + "/a/x.pdf", data), "");
    EXPECT_EQ(sys.rename(data + "/settings.ini", "other.ini"), "");
    EXPECT_FALSE(sys.removeTree(data + "/settings.ini"));
    EXPECT_FALSE(sys.removeTree(docs));
    EXPECT_TRUE(QFileInfo::exists(data + "/settings.ini"));

    // The calls name just the PDF, yet its hidden notes file has to follow: .x.pdf.notes.json ends
    // up in b as .y.pdf.notes.json.
    const QString moved = sys.moveTo(docs + "/a/x.pdf", docs + "/b");
    EXPECT_EQ(moved, docs + "/b/x.pdf");
    EXPECT_EQ(sys.rename(moved, "y.pdf"), docs + "/b/y.pdf");
    EXPECT_TRUE(QFileInfo::exists(docs + "/b/.y.pdf.notes.json"));
    EXPECT_TRUE(sys.removeTree(docs + "/b"));
    // remove() reaches further than removeTree(): it takes a file directly in the data directory,
    // but not the directory itself.
    EXPECT_TRUE(sys.remove(data + "/settings.ini"));
    EXPECT_FALSE(sys.remove(data));
}

TEST_F(SystemFiles, NewFilePathUsesTheObjectsClock)
{
    // Scans does not exist yet, so the call also has to create it. The clock's 14:03:09 becomes
    // 140309 in the name.
    EXPECT_EQ(sys.newFilePath(docs + "/Scans", "scan", "png"), docs + "/Scans/scan-2026-05-02_140309.png");
    EXPECT_TRUE(QFileInfo(docs + "/Scans").isDir());
}

TEST_F(SystemFiles, AddFontGivesTheFamilyOrEmptyText)
{
    write(docs + "/broken.ttf", "not a font");
    EXPECT_EQ(sys.addFont(docs + "/broken.ttf"), "");
    EXPECT_EQ(sys.addFont(docs + "/broken.ttf"), "");
    const QString installed = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Skips the rest only; the checks on the broken file have already run.
    if (!QFileInfo::exists(installed))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const QString dejaVu = docs + "/DejaVuSans.ttf";
    ASSERT_TRUE(QFile::copy(installed, dejaVu));
    EXPECT_EQ(sys.addFont(dejaVu), "DejaVu Sans");
    // Registered once per path: the second answer comes without the file.
    ASSERT_TRUE(QFile::remove(dejaVu));
    EXPECT_EQ(sys.addFont(dejaVu), "DejaVu Sans");

    // A failure is kept as well, so a file is never tried a second time.
    write(docs + "/late.ttf", "not a font yet");
    EXPECT_EQ(sys.addFont(docs + "/late.ttf"), "");
    ASSERT_TRUE(QFile::remove(docs + "/late.ttf"));
    ASSERT_TRUE(QFile::copy(installed, docs + "/late.ttf"));
    // The path now holds a real font, so the empty answer can only come from the remembered
    // failure.
    EXPECT_EQ(sys.addFont(docs + "/late.ttf"), "");
}

}  // namespace
