/*
 * Exercises the containment test, moves, renames and deletions on files and links in a temporary
 * directory. The fixture supplies a data directory, Documents within it and a folder beside the
 * data directory that stands for everything outside. Tests fill these, call the operations, then
 * check both the returned value and what is left on disk. The second check matters most for
 * refusals, where an empty result alone would not show that the files stayed put.
 */
#include "shell/core/files/documents_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

// Tests name files in folders they have not made, so they rely on writeFile to create the parents.
void write(const QString &path, const QByteArray &content)
{
    vesk::testing::writeFile(path.toStdString(), content.toStdString());
}

// The marker tells a file that cannot be opened from an empty one.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// exists() follows links and calls a broken one missing; the isSymLink test makes a leftover link
// count as present.
bool present(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// A data directory with Documents inside and a folder outside it.
class DocumentsFolder : public ::testing::Test {
protected:
    // Documents has to exist before a test starts, because a missing folder has no canonical path
    // and every operation would be refused. mkpath creates the data directory on the way.
    void SetUp() override
    {
        QDir().mkpath(docs);
        QDir().mkpath(outside);
    }

    // Must stay the first member: the paths below are initialised from it in order of declaration.
    TempDir dir;
    const QString data = QString::fromStdString(dir.file("data"));
    const QString docs = data + "/Documents";
    const QString outside = QString::fromStdString(dir.file("outside"));
};

TEST_F(DocumentsFolder, InsideMeansBelowDocumentsAfterLinks)
{
    write(docs + "/a.pdf", "x");
    write(outside + "/secret", "x");
    QFile::link(outside + "/secret", docs + "/link-out");
    QFile::link(docs + "/a.pdf", outside + "/link-in");

    // Links are judged by their target, so link-out is not inside although it sits in Documents,
    // and link-in is inside although it sits elsewhere. Documents-other shares the leading text
    // with Documents and is told apart only by the slash in the comparison.
    struct Case {
        QString path;
        bool inside;
    } cases[] = {
        {docs + "/a.pdf", true},
        {docs, false},
        {docs + "/missing.pdf", false},
        {outside + "/secret", false},
        {docs + "/link-out", false},
        {outside + "/link-in", true},
        {docs + "/../Documents/a.pdf", true},
        {data + "/Documents-other/a.pdf", false},
    };
    // Has to exist before the loop runs; otherwise its case would be false merely because the file
    // is missing.
    write(data + "/Documents-other/a.pdf", "x");
    for (const Case &c : cases)
        EXPECT_EQ(files::isInsideDocuments(c.path, docs), c.inside) << c.path.toStdString();
}

TEST_F(DocumentsFolder, NothingIsInsideAMissingDocumentsFolder)
{
    write(outside + "/file", "x");
    const QString missing = data + "/NoDocuments";
    EXPECT_FALSE(files::isInsideDocuments(outside + "/file", missing));
    // The destination is the file's own folder, which would give back the file's path if the
    // containment check did not come first.
    EXPECT_EQ(files::moveTo(outside + "/file", outside, missing), "");
    EXPECT_EQ(files::rename(outside + "/file", "other", missing), "");
    EXPECT_FALSE(files::removeTree(outside + "/file", missing));
    EXPECT_EQ(read(outside + "/file"), "x");
}

TEST_F(DocumentsFolder, MoveNumbersTheNameAndCarriesSideFiles)
{
    write(docs + "/a/x.pdf", "moved");
    write(docs + "/a/.x.pdf.notes.json", "notes");
    write(docs + "/a/.x.pdf.reading.json", "reading");
    write(docs + "/b/x.pdf", "already there");

    // moveTo builds its result on the canonical destination, so this comparison needs a temporary
    // path free of links. With x.pdf taken in b, the first free number is 2, and the companions
    // take the numbered name as well.
    EXPECT_EQ(files::moveTo(docs + "/a/x.pdf", docs + "/b", docs), docs + "/b/x (2).pdf");
    EXPECT_EQ(read(docs + "/b/x (2).pdf"), "moved");
    EXPECT_EQ(read(docs + "/b/.x (2).pdf.notes.json"), "notes");
    EXPECT_EQ(read(docs + "/b/.x (2).pdf.reading.json"), "reading");
    EXPECT_EQ(read(docs + "/b/x.pdf"), "already there");
    // Listing hidden entries too shows that the companions were moved and not copied.
    EXPECT_EQ(QDir(docs + "/a").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

TEST_F(DocumentsFolder, MoveFoldersKeepTheirWholeName)
{
    // The dot in a folder name starts no suffix; treated as a file, this would become "my
    // (2).folder".
    write(docs + "/my.folder/inside.txt", "in");
    write(docs + "/b/my.folder/other.txt", "other");
    EXPECT_EQ(files::moveTo(docs + "/my.folder", docs + "/b", docs), docs + "/b/my.folder (2)");
    EXPECT_EQ(read(docs + "/b/my.folder (2)/inside.txt"), "in");
    EXPECT_EQ(read(docs + "/b/my.folder/other.txt"), "other");
}

TEST_F(DocumentsFolder, MoveStaysInsideDocumentsAndNeverIntoItself)
{
    write(docs + "/f/sub/keep.txt", "k");
    write(docs + "/file.txt", "f");
    write(outside + "/out.txt", "o");
    QFile::link(outside, docs + "/link-to-outside");

    // Each row meets a different refusal: a folder into its own child, a folder into itself, a
    // destination outside, the same through a link, an item from outside, a missing destination, a
    // file as destination, and Documents itself as the item.
    struct Case {
        QString item;
        QString destination;
    } refused[] = {
        {docs + "/f", docs + "/f/sub"},
        {docs + "/f", docs + "/f"},
        {docs + "/file.txt", outside},
        {docs + "/file.txt", docs + "/link-to-outside"},
        {outside + "/out.txt", docs},
        {docs + "/file.txt", docs + "/missing"},
        {docs + "/file.txt", docs + "/f/sub/keep.txt"},
        {docs, docs + "/f"},
    };
    for (const Case &c : refused)
        EXPECT_EQ(files::moveTo(c.item, c.destination, docs), "") << c.item.toStdString() << " -> " << c.destination.toStdString();
    EXPECT_EQ(read(docs + "/f/sub/keep.txt"), "k");
    EXPECT_EQ(read(docs + "/file.txt"), "f");
    EXPECT_EQ(read(outside + "/out.txt"), "o");
}

TEST_F(DocumentsFolder, MoveIntoItsOwnFolderMovesNothing)
{
    write(docs + "/a/x.pdf", "x");
    QFile::link(docs + "/a", docs + "/link-to-a");
    const QString canonical = QFileInfo(docs + "/a/x.pdf").canonicalFilePath();
    EXPECT_EQ(files::moveTo(docs + "/a/x.pdf", docs + "/a", docs), canonical);
    // This destination differs as text and matches the parent only once the link is resolved.
    EXPECT_EQ(files::moveTo(docs + "/a/x.pdf", docs + "/link-to-a", docs), canonical);
    // A second entry such as "x (2).pdf" would mean that the file had been numbered against
    // itself.
    EXPECT_EQ(QDir(docs + "/a").entryList(QDir::Files), QStringList{"x.pdf"});
}

TEST_F(DocumentsFolder, RenameRefusesUnsafeOrTakenNames)
{
    write(docs + "/x.pdf", "x");
    write(docs + "/taken.pdf", "t");
    // The padded " taken.pdf " shows that trimming happens before the test for a taken name;
    // untrimmed, it would count as free.
    for (const QString &name : {QString(""), QString("   "), QString("."), QString(".."), QString("a/b"),
                                QString("../escape"), QString("taken.pdf"), QString(" taken.pdf ")})
        EXPECT_EQ(files::rename(docs + "/x.pdf", name, docs), "") << '"' << name.toStdString() << '"';
    EXPECT_EQ(read(docs + "/x.pdf"), "x");
    EXPECT_EQ(read(docs + "/taken.pdf"), "t");

    write(outside + "/o.txt", "o");
    EXPECT_EQ(files::rename(outside + "/o.txt", "p.txt", docs), "");
    // Documents does not lie below itself, so it cannot be renamed.
    EXPECT_EQ(files::rename(docs, "Papers", docs), "");
    EXPECT_TRUE(QFileInfo(docs).isDir());
}

TEST_F(DocumentsFolder, RenameTrimsAndTakesSideFilesAlong)
{
    write(docs + "/x.pdf", "doc");
    write(docs + "/.x.pdf.notes.json", "notes");
    write(docs + "/.x.pdf.reading.json", "reading");
    // Blocks one of the two companions, to show that each is carried on its own: the notes follow
    // while the reading file stays under the old name.
    write(docs + "/.y.pdf.reading.json", "an older file of that name");

    EXPECT_EQ(files::rename(docs + "/x.pdf", "  y.pdf ", docs), docs + "/y.pdf");
    EXPECT_EQ(read(docs + "/y.pdf"), "doc");
    EXPECT_EQ(read(docs + "/.y.pdf.notes.json"), "notes");
    EXPECT_FALSE(present(docs + "/.x.pdf.notes.json"));
    // A side file already under the new name is never overwritten.
    EXPECT_EQ(read(docs + "/.y.pdf.reading.json"), "an older file of that name");
    EXPECT_EQ(read(docs + "/.x.pdf.reading.json"), "reading");

    write(docs + "/folder/in.txt", "in");
    EXPECT_EQ(files::rename(docs + "/folder", "Folder 2", docs), docs + "/Folder 2");
    EXPECT_EQ(read(docs + "/Folder 2/in.txt"), "in");
}

TEST_F(DocumentsFolder, RemoveOneFileOrEmptyFolderInsideData)
{
    write(data + "/settings.ini", "s");
    write(docs + "/full/file", "f");
    QDir().mkpath(docs + "/empty");
    write(outside + "/victim", "v");
    QFile::link(outside + "/victim", docs + "/link-out");

    // The limit here is the data directory and not Documents, so a file beside Documents can be
    // deleted.
    EXPECT_TRUE(files::remove(data + "/settings.ini", data));
    EXPECT_TRUE(files::remove(docs + "/empty", data));
    // Only an empty folder can go this way; removeTree is the call for a full one.
    EXPECT_FALSE(files::remove(docs + "/full", data));
    EXPECT_FALSE(files::remove(data, data));
    EXPECT_FALSE(files::remove(outside + "/victim", data));
    // The link sits inside, but its canonical path is the victim outside.
    EXPECT_FALSE(files::remove(docs + "/link-out", data));
    EXPECT_FALSE(files::remove(docs + "/missing", data));
    EXPECT_FALSE(present(data + "/settings.ini"));
    EXPECT_FALSE(present(docs + "/empty"));
    EXPECT_EQ(read(docs + "/full/file"), "f");
    EXPECT_EQ(read(outside + "/victim"), "v");
}

TEST_F(DocumentsFolder, RemoveTreeDeletesALinkNotItsTarget)
{
    write(docs + "/target/keep.txt", "k");
    write(docs + "/tree/a/b.txt", "b");
    write(docs + "/single.txt", "s");
    QFile::link(docs + "/target", docs + "/link-to-folder");
    QFile::link(docs + "/single.txt", docs + "/link-to-file");

    // Following the link here would delete keep.txt, which is read back below.
    EXPECT_TRUE(files::removeTree(docs + "/link-to-folder", docs));
    EXPECT_FALSE(present(docs + "/link-to-folder"));
    EXPECT_EQ(read(docs + "/target/keep.txt"), "k");

    EXPECT_TRUE(files::removeTree(docs + "/link-to-file", docs));
    EXPECT_EQ(read(docs + "/single.txt"), "s");

    EXPECT_TRUE(files::removeTree(docs + "/tree", docs));
    EXPECT_FALSE(present(docs + "/tree"));
    EXPECT_TRUE(files::removeTree(docs + "/single.txt", docs));
    EXPECT_FALSE(present(docs + "/single.txt"));

    // Neither Documents itself nor a folder outside passes the containment test, so nothing is
    // deleted recursively.
    EXPECT_FALSE(files::removeTree(docs, docs));
    EXPECT_FALSE(files::removeTree(outside, docs));
    EXPECT_TRUE(QFileInfo(docs).isDir());
    EXPECT_TRUE(QFileInfo(outside).isDir());
}

}  // namespace
