// Export file names: titles made safe, and paths that never name a file
// already there.
#include <gtest/gtest.h>

#include <QFile>

#include "shell/notebooks/export_names.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using vesk::testing::TempDir;

// The cases cover replacement, the fallback name and the cut at 80 characters.
TEST(ExportNames, TitleBecomesASafeBaseName)
{
    struct Case {
        QString title;
        QString base;
    } cases[] = {
        {"  My/Notes: week?  ", "My-Notes- week-"},
        {"a\\b*c\"d<e>f|g", "a-b-c-d-e-f-g"},
        {"", "Drawing"},
        {"    ", "Drawing"},
        {"Plain", "Plain"},
        {QString(100, 'x'), QString(80, 'x')},
        {"  " + QString(79, 'y') + "/z", QString(79, 'y') + "-"},
    };
    // In the last case trimming leaves 79 y's and "/z", 81 characters; the slash becomes "-" and
    // the cut drops only the z.
    for (const Case &c : cases)
        EXPECT_EQ(exportBaseName(c.title), c.base) << c.title.toStdString();
}

// Opening for writing creates the empty file, and the destructor closes it. A failed ASSERT leaves
// only this helper, not the calling test.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ExportNames, PathsCountOnUntilAFreeName)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    EXPECT_EQ(uniqueExportPath(folder, "Name", "png"), folder + "/Name.png");
    touch(folder + "/Name.png");
    EXPECT_EQ(uniqueExportPath(folder, "Name", "png"), folder + "/Name (2).png");
    // Another extension is another name.
    EXPECT_EQ(uniqueExportPath(folder, "Name", "svg"), folder + "/Name.svg");
    touch(folder + "/Name (2).png");
    touch(folder + "/Name (4).png");
    // With 2 and 4 taken the answer is 3: the first gap wins, not the number after the highest.
    EXPECT_EQ(uniqueExportPath(folder, "Name", "png"), folder + "/Name (3).png");
}

TEST(ExportNames, AThousandTakenNamesAreNotWrittenOver)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    touch(folder + "/Name.png");
    // The plain name and 2 to 999 are taken, so the search must pass into four digits.
    for (int n = 2; n <= 999; ++n)
        touch(QStringLiteral("%1/Name (%2).png").arg(folder).arg(n));
    EXPECT_EQ(uniqueExportPath(folder, "Name", "png"), folder + "/Name (1000).png");
}

}  // namespace
