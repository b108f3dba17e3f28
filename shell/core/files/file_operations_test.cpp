/*
 * Checks listing, path, text, naming and copying functions, and the list of image suffixes. Tests
 * that touch the disk hold a temporary directory of their own, so they share no files and can run
 * in any order. Small helpers turn results into plain lists and bytes, which lets a test compare a
 * whole folder at once. After writes and copies this comparison also reveals a temporary file left
 * behind, on success as well as on failure.
 */
#include "shell/core/files/file_operations.h"
#include "shell/core/files/image_formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

QString q(const std::string &text) { return QString::fromStdString(text); }

void write(const QString &path, const QByteArray &content)
{
    vesk::testing::writeFile(path.toStdString(), content.toStdString());
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps the order of the entries, so one comparison covers sorting and filtering together.
QStringList names(const QVariantList &entries)
{
    QStringList result;
    for (const QVariant &entry : entries)
        result.append(entry.toMap().value(QStringLiteral("name")).toString());
    return result;
}

// The Hidden and System filters bring in dot names and broken links, which listDir leaves out.
// Sorting by name makes the result fit for direct comparison.
QStringList folderContent(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ListDir, FoldersFirstInNaturalOrderWithoutHiddenNames)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/file10.txt", "ten");
    write(root + "/File9.txt", "nine");
    write(root + "/.hidden", "x");
    QDir(root).mkdir("b");
    QDir(root).mkdir("target");
    // A link to a folder counts as a folder and is sorted among them. The broken link below
    // matches neither the folder nor the file filter, so it is absent from the expected list.
    QFile::link(root + "/target", root + "/a-link");
    QFile::link(root + "/nowhere", root + "/broken");

    EXPECT_EQ(names(files::listDir(root)), (QStringList{"a-link", "b", "target", "File9.txt", "file10.txt"}));
    EXPECT_TRUE(files::listDir(root + "/missing").isEmpty());
}

TEST(ListDir, EntryDescribesTheFile)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/Photo.JPG", "12345");
    write(root + "/README", "");
    // The final 123 milliseconds would be lost if the time were cut to whole seconds.
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1700000000123);
    {
        // ReadWrite keeps the five bytes that the size check expects, where WriteOnly alone would
        // truncate the file. The block closes the file before the folder is listed.
        QFile file(root + "/Photo.JPG");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    const QVariantList entries = files::listDir(root);
    ASSERT_EQ(entries.size(), 2);
    const QVariantMap photo = entries[0].toMap();
    // QVariantMap returns its keys sorted, hence the alphabetical list; an additional key would
    // fail here too.
    EXPECT_EQ(photo.keys(), (QStringList{"dir", "modifiedMs", "name", "path", "size", "suffix"}));
    EXPECT_EQ(photo["name"].toString(), "Photo.JPG");
    EXPECT_EQ(photo["path"].toString(), QFileInfo(root + "/Photo.JPG").absoluteFilePath());
    EXPECT_FALSE(photo["dir"].toBool());
    EXPECT_EQ(photo["size"].toLongLong(), 5);
    EXPECT_EQ(photo["suffix"].toString(), "jpg");
    EXPECT_EQ(photo["modifiedMs"].toLongLong(), 1700000000123);
    EXPECT_EQ(entries[1].toMap()["suffix"].toString(), "");
}

TEST(Paths, ParentExistsEnsureAndCount)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/a/b/file", "x");
    write(root + "/a/.hidden", "x");
    QFile::link(root + "/a/b", root + "/a/link-to-b");
    QFile::link(root + "/gone", root + "/broken");

    EXPECT_EQ(files::parentDir(root + "/a/b"), root + "/a");
    // cdUp fails when the parent does not exist and leaves the QDir where it was.
    EXPECT_EQ(files::parentDir(root + "/missing/x"), root + "/missing/x");
    EXPECT_EQ(files::parentDir("/"), "/");

    EXPECT_TRUE(files::exists(root + "/a/b/file"));
    EXPECT_TRUE(files::exists(root + "/a"));
    EXPECT_FALSE(files::exists(root + "/broken"));
    EXPECT_FALSE(files::exists(root + "/missing"));

    EXPECT_TRUE(files::ensureDir(root + "/new/deep/folder"));
    EXPECT_TRUE(QFileInfo(root + "/new/deep/folder").isDir());
    EXPECT_TRUE(files::ensureDir(root + "/new"));
    // A file already holds this name, so no folder can be made there, although exists() would be
    // true.
    EXPECT_FALSE(files::ensureDir(root + "/a/b/file"));

    // b, b/file, .hidden and the link (not followed).
    EXPECT_EQ(files::countEntries(root + "/a"), 4);
    EXPECT_EQ(files::countEntries(root + "/missing"), 0);
}

TEST(TextFiles, ReadUntrimmedAndWriteWholeThroughTemporary)
{
    TempDir dir;
    const QString path = q(dir.file("note.txt"));
    // The two escaped bytes are one character in UTF-8. The leading spaces and the line end must
    // survive, as readText trims nothing.
    write(path, "  h\xc3\xa9llo\n");
    EXPECT_EQ(files::readText(path), QString::fromUtf8("  h\xc3\xa9llo\n"));
    EXPECT_EQ(files::readText(q(dir.file("missing"))), "");

    ASSERT_TRUE(files::writeText(path, QString::fromUtf8("new \xe2\x80\xa6")));
    EXPECT_EQ(read(path), "new \xe2\x80\xa6");
    // Only the note remains, so the temporary sibling was renamed over it.
    EXPECT_EQ(folderContent(q(dir.path())), QStringList{"note.txt"});
    // writeText does not create missing folders, unlike newFilePath and copyFile.
    EXPECT_FALSE(files::writeText(q(dir.file("no/such/folder.txt")), "x"));
}

TEST(TextFiles, FailedReplaceLeavesTheOldItemAndNoTemporary)
{
    TempDir dir;
    const QString root = q(dir.path());
    // A folder in the way: the rename over it fails after the temporary was written.
    write(root + "/taken/inside.txt", "keep");
    EXPECT_FALSE(files::writeText(root + "/taken", "x"));
    EXPECT_EQ(read(root + "/taken/inside.txt"), "keep");
    EXPECT_EQ(folderContent(root), QStringList{"taken"});
}

TEST(NewFilePath, TimeStampedNameInACreatedFolder)
{
    TempDir dir;
    const QString folder = q(dir.file("x"));
    // Single digits are padded: 14:03:09 becomes 140309.
    const QDateTime at(QDate(2026, 5, 2), QTime(14, 3, 9));
    EXPECT_EQ(files::newFilePath(folder, "scan", "png", at), folder + "/scan-2026-05-02_140309.png");
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(CopyFile, ReplacesTheTargetOnlyWhenTheCopyIsComplete)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/source", "new");
    write(root + "/target", "old");

    EXPECT_TRUE(files::copyFile(root + "/source", root + "/target"));
    EXPECT_EQ(read(root + "/target"), "new");
    // The target's folders do not exist yet; copyFile makes them first.
    EXPECT_TRUE(files::copyFile(root + "/source", root + "/made/folder/copy"));
    EXPECT_EQ(read(root + "/made/folder/copy"), "new");

    write(root + "/target", "old");
    QDir(root).mkdir("a-folder");
    // A missing source has no canonical path, so copyFile returns before it makes a temporary
    // file. The folder in the next check gets past that test and fails in QFile::copy instead.
    EXPECT_FALSE(files::copyFile(root + "/missing", root + "/target"));
    EXPECT_FALSE(files::copyFile(root + "/a-folder", root + "/target"));
    EXPECT_EQ(read(root + "/target"), "old");
    // No temporary is left over from the failed copies.
    EXPECT_EQ(folderContent(root), (QStringList{"a-folder", "made", "source", "target"}));
}

TEST(CopyFile, NeverCopiesAFileOntoItself)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/x", "only copy");
    QFile::link(root + "/x", root + "/link-to-x");

    // Three spellings of one file: they differ as text but share a canonical path, which is what
    // copyFile compares.
    const QString sameFile[] = {root + "/x", root + "/./x", root + "/link-to-x"};
    for (const QString &target : sameFile) {
        EXPECT_FALSE(files::copyFile(root + "/x", target)) << target.toStdString();
        EXPECT_EQ(read(root + "/x"), "only copy");
    }
    // The same holds with the link as the source.
    EXPECT_FALSE(files::copyFile(root + "/link-to-x", root + "/x"));
    EXPECT_EQ(read(root + "/x"), "only copy");
}

TEST(CopyInto, FreeNameWithoutTrackNumber)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/in/12-Song.mp3", "song");
    write(root + "/in/1-a.txt", "a");
    write(root + "/in/123-a.txt", "a");
    write(root + "/in/notes", "n");
    write(root + "/out/Song.mp3", "other");
    write(root + "/out/Song (2).mp3", "other");
    write(root + "/out/notes", "other");

    // "12-Song.mp3" first loses "12-"; Song.mp3 and "Song (2).mp3" are taken, so it ends as "Song
    // (3).mp3". The two .txt names keep their digits and are free as they stand.
    struct Case {
        QString file;
        QString expected;
    } cases[] = {
        {"12-Song.mp3", "Song (3).mp3"},
        {"1-a.txt", "1-a.txt"},     // one digit only
        {"123-a.txt", "123-a.txt"}, // the third character is a digit
        {"notes", "notes (2)"},     // no suffix
    };
    for (const Case &c : cases) {
        EXPECT_EQ(files::copyInto(root + "/in/" + c.file, root + "/out"), root + "/out/" + c.expected)
            << c.file.toStdString();
    }
    EXPECT_EQ(read(root + "/out/Song (3).mp3"), "song");
    EXPECT_EQ(read(root + "/out/Song.mp3"), "other");

    EXPECT_EQ(files::copyInto(root + "/in/1-a.txt", root + "/new/folder"), root + "/new/folder/1-a.txt");
    // A folder is no regular file, so copyInto refuses it before choosing a name.
    EXPECT_EQ(files::copyInto(root + "/in", root + "/out"), "");
    EXPECT_EQ(files::copyInto(root + "/in/missing.txt", root + "/out"), "");
}

TEST(CopyInto, NumbersUpTo999AndNeverOverwrites)
{
    TempDir dir;
    const QString root = q(dir.path());
    write(root + "/a.txt", "new");
    write(root + "/out/a.txt", "taken");
    // Leaves 999 as the only free number.
    for (int n = 2; n <= 998; ++n)
        write(root + QStringLiteral("/out/a (%1).txt").arg(n), "taken");

    EXPECT_EQ(files::copyInto(root + "/a.txt", root + "/out"), root + "/out/a (999).txt");
    EXPECT_EQ(read(root + "/out/a (999).txt"), "new");

    write(root + "/out/a (999).txt", "taken");
    // The search now stops at n = 1000 with "a (999).txt" still as its candidate. That file
    // exists, so QFile::copy refuses and the result is empty.
    EXPECT_EQ(files::copyInto(root + "/a.txt", root + "/out"), "");
    EXPECT_EQ(read(root + "/out/a (999).txt"), "taken");
    EXPECT_FALSE(QFileInfo::exists(root + "/out/a (1000).txt"));
}

TEST(ImageFormats, ReadableSuffixesWithoutHiddenOnesOrRepeats)
{
    const QStringList &formats = files::imageFormats();
    ASSERT_FALSE(formats.isEmpty());
    for (const char *hidden : {"cur", "ico", "icns", "xbm", "xpm", "pbm", "pgm", "ppm", "svgz", "pic", "wbmp"})
        EXPECT_FALSE(formats.contains(QString::fromLatin1(hidden))) << hidden;
    // Reads as "if jpeg is listed, jpg is too"; a list with neither passes. The next line asks the
    // same of tiff and tif.
    EXPECT_TRUE(!formats.contains("jpeg") || formats.contains("jpg"));
    EXPECT_TRUE(!formats.contains("tiff") || formats.contains("tif"));
    for (const QString &format : formats) {
        EXPECT_EQ(format, format.toLower());
        // A count of one for each listed suffix rules out repeats.
        EXPECT_EQ(formats.count(format), 1) << format.toStdString();
    }
    EXPECT_TRUE(files::isImageSuffix("png"));
    EXPECT_FALSE(files::isImageSuffix("ico"));
    EXPECT_FALSE(files::isImageSuffix("pdf"));
}

}  // namespace
