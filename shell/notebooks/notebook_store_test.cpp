// The notebook store on temporary roots: what create writes, how names are
// trimmed and cut, first pictures, unique folders, listing and its order,
// rename, remove and duplicate and the folders they refuse.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/notebook_store.h"
#include "shell/notebooks/page_file.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;

// The store asks for the time through a lambda that reads the fixture's clock, so a test moves
// time by changing that field. The members are initialised in the order they are declared, so the
// store must come after the root and the clock it uses.
class Store : public ::testing::Test {
protected:
    vesk::testing::TempDir temp;
    const QString root = QString::fromStdString(temp.file("notebooks"));
    qint64 now = 1700000000000;
    NotebookStore store{root, [this] { return now; }};

    QJsonObject metadata(const QString &dir) const { return readJson(dir + "/notebook.json"); }

    // A file that cannot be opened reads as empty, so comparing two reads proves something only
    // when at least one file is known to have content.
    QByteArray read(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void write(const QString &path, const QByteArray &content) const
    {
        vesk::testing::writeFile(path.toStdString(), content.toStdString());
    }

    // The names in the order list returns them, so one comparison checks both which notebooks are
    // found and how they are sorted.
    QStringList listedNames() const
    {
        QStringList names;
        for (const QVariant &entry : store.list())
            names << entry.toMap().value("name").toString();
        return names;
    }
};

TEST_F(Store, CreateWritesTheFirstPageMetadataAndCover)
{
    // The width is below its lower limit and the height above its upper one, so one call shows
    // both ends of the clamping.
    const QString dir = store.create("  Field notes \t", "grid", 100, 9000);
    // The name can be given exactly because the clock stands still and no other folder has taken
    // it.
    EXPECT_EQ(dir, root + "/nb-1700000000000");
    const QJsonObject meta = metadata(dir);
    EXPECT_EQ(meta.value("v"), 1);
    EXPECT_EQ(meta.value("name"), "Field notes");
    EXPECT_EQ(meta.value("w"), 400);
    EXPECT_EQ(meta.value("h"), 6000);
    EXPECT_EQ(meta.value("paper"), "grid");
    EXPECT_EQ(meta.value("pages").toArray(), QJsonArray{"p1"});
    EXPECT_EQ(meta.value("lastPage"), 0);
    EXPECT_EQ(meta.value("modified").toInteger(), now);
    EXPECT_TRUE(read(dir + "/notebook.json").contains("\n    \"name\"")) << "written indented";

    const QImage cover(dir + "/thumb.png");
    // The height follows from the clamped page: 300 * 6000 / 400 = 4500.
    EXPECT_EQ(cover.size(), QSize(300, 4500));
    NotebookPage page;
    ASSERT_TRUE(loadPage(page, dir, "p1"));
    EXPECT_EQ(page.size, QSize(400, 6000));
    EXPECT_EQ(page.paper, "grid");
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0].name, "Layer 1");
    // savePage first writes a layer's cache under a ".new" name and renames it once the page file
    // is in place, so this file shows that the save ran to its end.
    EXPECT_TRUE(QFileInfo::exists(dir + "/pages/p1/L0.png"));
}

TEST_F(Store, NamesAreTrimmedAndCut)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    // The fourth case is 81 units long, and a plain cut at 80 would keep only the first half of
    // the emoji. The blank names fall back to the default title.
    struct Case {
        QString given, stored;
    } cases[] = {
        {QString(100, 'x'), QString(80, 'x')},
        {"   ", "Notebook"},
        {"", "Notebook"},
        {QString(79, 'a') + smile, QString(79, 'a')},
        {" Trip ", "Trip"},
    };
    for (const Case &c : cases) {
        // Each notebook gets its own millisecond, which also makes the one from the last case the
        // newest.
        ++now;
        const QString dir = store.create(c.given, "blank", 1400, 2100);
        ASSERT_FALSE(dir.isEmpty());
        EXPECT_EQ(metadata(dir).value("name").toString(), c.stored) << c.given.toStdString();
    }
    // The first entry is therefore the last case's notebook, and its 1400 x 2100 page gives a
    // cover of 300 * 2100 / 1400 = 450 rows.
    const QSize cover = QImage(store.list().first().toMap().value("thumb").toString()).size();
    EXPECT_EQ(cover, QSize(300, 450));
}

// A JPEG that says it must be turned a quarter clockwise to be seen right.
QByteArray jpegTurnedByExif(const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 95);
    const QByteArray exif = QByteArray::fromHex("ffe10022" "457869660000" "49492a0008000000" "0100"
                                                "120103000100000006000000" "00000000");
    // The first two bytes of a JPEG are its start marker, so the extra segment has to go in right
    // behind them.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

TEST_F(Store, FirstPictureFitsTheTopLeftCornerTheRightWayUp)
{
    // The picture is larger than the page in both directions. The width ratio 1400 / 4000 = 0.35
    // is smaller than the height ratio 2100 / 3000 = 0.7, so it decides the scale.
    const QString big = QString::fromStdString(temp.file("big.png"));
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(big));
    const QString dir = store.create("Photo", "blank", 1400, 2100, big);
    NotebookPage page;
    ASSERT_TRUE(loadPage(page, dir, "p1"));
    // The picture took number 1 and moved the page's counter on to 2.
    EXPECT_EQ(page.seq, 2);
    ASSERT_EQ(page.layers[0].ops.size(), 1);
    const PageOp &op = page.layers[0].ops[0];
    EXPECT_EQ(op.kind, PageOp::Picture);
    EXPECT_EQ(op.n, 1);
    EXPECT_EQ(op.asset, "picture-first.png");
    EXPECT_NEAR(op.transform.m11(), 0.35, 1e-12);
    EXPECT_NEAR(op.transform.m22(), 0.35, 1e-12);
    EXPECT_EQ(op.transform.dx(), 0);
    // Only the transform shrinks the picture; the op keeps all its pixels. loadPage read them from
    // the asset file, so this also shows that savePage wrote it.
    EXPECT_EQ(op.image.size(), QSize(4000, 3000));
    EXPECT_EQ(page.layers[0].image.pixel(10, 10), qRgb(255, 0, 0));
    // At scale 0.35 the picture covers 1400 x 1050. This point lies just inside its far corner,
    // and the next one lies below it, where the layer must still be transparent.
    EXPECT_EQ(page.layers[0].image.pixel(1390, 1040), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(page.layers[0].image.pixel(700, 1100)), 0);

    // Orientation: a 40 x 20 picture turned by its EXIF tag is 20 x 40.
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    const QString turned = QString::fromStdString(temp.file("turned.jpg"));
    write(turned, jpegTurnedByExif(wide));
    ++now;
    NotebookPage second;
    ASSERT_TRUE(loadPage(second, store.create("Turned", "blank", 1400, 2100, turned), "p1"));
    ASSERT_EQ(second.layers[0].ops.size(), 1);
    // The sides are swapped in the stored image itself, so drawing it needs no further turn.
    EXPECT_EQ(second.layers[0].ops[0].image.size(), QSize(20, 40));

    // A picture that cannot be read is left out without a word.
    const QString junk = QString::fromStdString(temp.file("junk.png"));
    write(junk, "not a picture");
    ++now;
    NotebookPage third;
    ASSERT_TRUE(loadPage(third, store.create("Junk", "blank", 1400, 2100, junk), "p1"));
    EXPECT_TRUE(third.layers[0].ops.isEmpty());
    // The counter has not moved, because a number is taken only after the picture has been read.
    EXPECT_EQ(third.seq, 1);
}

TEST_F(Store, FoldersMadeInTheSameMillisecondAreDistinct)
{
    // The clock is not moved between the three calls, so they all start from the same base name.
    // The first gets it bare and the later ones count on from 2; duplicate claims its folder in
    // the same way as create.
    const QString first = store.create("One", "blank", 1400, 2100);
    const QString second = store.create("Two", "lines", 1400, 2100);
    const QString copy = store.duplicate(first);
    EXPECT_EQ(first, root + "/nb-1700000000000");
    EXPECT_EQ(second, root + "/nb-1700000000000-2");
    EXPECT_EQ(copy, root + "/nb-1700000000000-3");
    // The metadata is checked again after all three calls, to show that no later notebook was
    // written over an earlier one.
    EXPECT_EQ(metadata(first).value("name"), "One");
    EXPECT_EQ(metadata(first).value("paper"), "blank");
    EXPECT_EQ(metadata(second).value("name"), "Two");
    EXPECT_EQ(metadata(copy).value("name"), "One (copy)");
    EXPECT_EQ(store.list().size(), 3);
}

TEST_F(Store, ListSkipsWhatIsNoNotebookAndPutsTheNewestFirst)
{
    const QString older = store.create("Older", "blank", 1400, 2100);
    // A second apart, so that the order of these two comes from "modified" and not from the tie
    // rule.
    now += 1000;
    const QString newer = store.create("Newer", "blank", 1400, 2100);
    QDir().mkpath(root + "/empty-folder");
    // This is valid JSON without any keys, and the next file is not valid at all; both read as an
    // empty object and are skipped.
    write(root + "/empty-json/notebook.json", "{}");
    write(root + "/not-json/notebook.json", "[");
    // The metadata would be accepted, so only the hidden folder keeps this one out. In the same
    // way the next entry is left out only because it is a file.
    write(root + "/.hidden/notebook.json", R"({"name": "Hidden"})");
    write(root + "/a-file", R"({"name": "File"})");
    // No "modified": the folder's own time counts, here long after the others.
    write(root + "/imported/notebook.json", R"({"name": "Imported", "pages": ["a", "b", "c"]})");

    EXPECT_EQ(listedNames(), (QStringList{"Imported", "Newer", "Older"}));
    const QVariantList entries = store.list();
    const QVariantMap imported = entries[0].toMap();
    EXPECT_EQ(imported.value("dir"), root + "/imported");
    // Counted from the metadata alone: none of these three pages exists on disk.
    EXPECT_EQ(imported.value("pages"), 3);
    // Without a thumb.png the path is empty, so the caller never gets the name of a file that is
    // not there.
    EXPECT_EQ(imported.value("thumb"), "");
    EXPECT_EQ(imported.value("modifiedMs").toLongLong(), QFileInfo(root + "/imported").lastModified().toMSecsSinceEpoch());
    const QVariantMap made = entries[1].toMap();
    EXPECT_EQ(made.value("dir"), newer);
    EXPECT_EQ(made.value("pages"), 1);
    EXPECT_EQ(made.value("thumb"), newer + "/thumb.png");
    EXPECT_EQ(made.value("modifiedMs").toLongLong(), now);
    EXPECT_EQ(entries[2].toMap().value("dir"), older);
}

TEST_F(Store, Rename)
{
    const QString dir = store.create("Old", "blank", 1400, 2100);
    QJsonObject meta = metadata(dir);
    // A key that the store does not know must come through, as rename writes back the whole object
    // it read.
    meta.insert("extra", "kept");
    ASSERT_TRUE(writeJson(dir + "/notebook.json", meta));
    // The clock moves on so that a new time stamp, if rename set one, would differ from the old.
    now += 5000;
    EXPECT_TRUE(store.rename(dir, "  New name  "));
    EXPECT_EQ(metadata(dir).value("name"), "New name");
    EXPECT_EQ(metadata(dir).value("extra"), "kept");
    EXPECT_EQ(metadata(dir).value("modified").toInteger(), now - 5000) << "renaming is no change of content";
    EXPECT_TRUE(store.rename(dir, QString(90, 'n')));
    EXPECT_EQ(metadata(dir).value("name"), QString(80, 'n'));

    // Compared byte by byte: a refused name must not even cause the same content to be written in
    // another form.
    const QByteArray before = read(dir + "/notebook.json");
    EXPECT_FALSE(store.rename(dir, "   "));
    EXPECT_EQ(read(dir + "/notebook.json"), before);
    // The folder has no metadata to read, so rename stops before it writes anything.
    EXPECT_FALSE(store.rename(root + "/missing", "Name"));
}

TEST_F(Store, RemoveOnlyFoldersInsideTheRoot)
{
    const QString dir = store.create("Keep", "blank", 1400, 2100);
    const QString outside = QString::fromStdString(temp.file("outside"));
    write(outside + "/file", "x");
    // The list holds a folder elsewhere, the root under several spellings, paths that climb out
    // with "..", a relative path, and a sibling whose name merely begins like the root's. None of
    // them may reach the recursive removal.
    const QStringList refused{outside, root, root + "/", root + "/.", root + "//", root + "/./", dir + "/..",
                              root + "/../outside", root + "/nb-1/../../outside", "notebooks/" + dir.section('/', -1),
                              root + "x/" + dir.section('/', -1)};
    for (const QString &path : refused)
        EXPECT_FALSE(store.remove(path)) << path.toStdString();
    // A false answer alone would not prove that nothing was deleted, so the files are looked up as
    // well.
    EXPECT_TRUE(QFileInfo::exists(outside + "/file"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/notebook.json"));

    EXPECT_TRUE(store.remove(dir));
    EXPECT_FALSE(QFileInfo::exists(dir));
    // Removing the last notebook leaves the root in place.
    EXPECT_TRUE(QFileInfo::exists(root));
    EXPECT_TRUE(store.list().isEmpty());
}

TEST_F(Store, DuplicateCopiesTheVisibleFiles)
{
    const QString trip = store.create("Trip", "dots", 1400, 2100);
    // One hidden file and one visible name inside a hidden folder: the second shows that the copy
    // does not descend into hidden folders either.
    write(trip + "/.secret", "hidden");
    write(trip + "/.cache/x", "hidden");
    write(trip + "/thumbs/p1.png", "thumb");
    now += 10;
    const QString copy = store.duplicate(trip);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(metadata(copy).value("name"), "Trip (copy)");
    EXPECT_EQ(metadata(copy).value("modified").toInteger(), now);
    EXPECT_EQ(metadata(copy).value("paper"), "dots");
    // The page file needs no change in the copy, because the paths to its caches and assets are
    // built from the notebook's folder at load time.
    EXPECT_EQ(read(copy + "/pages/p1.json"), read(trip + "/pages/p1.json"));
    EXPECT_EQ(read(copy + "/thumbs/p1.png"), "thumb");
    EXPECT_TRUE(QFileInfo::exists(copy + "/thumb.png"));
    EXPECT_FALSE(QFileInfo::exists(copy + "/.secret"));
    EXPECT_FALSE(QFileInfo::exists(copy + "/.cache"));
    now += 10;
    const QString again = store.duplicate(copy);
    // The suffix is added to whatever name the source has, without looking for an earlier one.
    EXPECT_EQ(metadata(again).value("name"), "Trip (copy) (copy)");
    EXPECT_EQ(listedNames(), (QStringList{"Trip (copy) (copy)", "Trip (copy)", "Trip"}));
}

TEST_F(Store, DuplicateRefusesWhatRemoveRefuses)
{
    const QString outside = QString::fromStdString(temp.file("outside"));
    write(outside + "/notebook.json", R"({"name": "Elsewhere"})");
    // The last path does lie inside the root; it is refused because no such folder exists.
    for (const QString &path : {outside, root, root + "/.", root + "/../outside", root + "/missing"})
        EXPECT_EQ(store.duplicate(path), "") << path.toStdString();
    // Hidden entries are included, so an empty result means that no refused call had already
    // claimed a folder.
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(Store, JsonFiles)
{
    const QString file = root + "/x/notebook.json";
    EXPECT_TRUE(readJson(file).isEmpty());
    // Valid JSON, but an array at the top instead of an object, which also reads as empty.
    write(file, "[1]");
    EXPECT_TRUE(readJson(file).isEmpty());
    ASSERT_TRUE(writeJson(file, QJsonObject{{"name", "A"}}));
    EXPECT_EQ(readJson(file).value("name"), "A");
    // A failed write leaves the old file.
    QDir().mkpath(file + ".tmp");
    // A folder now sits under the temporary file's name, so the write fails before it touches the
    // old file.
    EXPECT_FALSE(writeJson(file, QJsonObject{{"name", "B"}}));
    EXPECT_EQ(readJson(file).value("name"), "A");
}

}  // namespace
