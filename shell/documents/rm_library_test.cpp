/*
 * Checks RmLibrary against small stores written to a temporary folder, with the clock and the new
 * ids in the test's hands. The fixture passes the library two lambdas over its own now and ids, so
 * a test moves time by assigning now and chooses ids by filling the queue. Tests put files
 * straight into the store, then compare the returned maps or the files left on disk. The index is
 * reused for 3 s, so a change made behind the library's back shows only after the clock is moved,
 * while one made through exportFile shows at once.
 */
#include "shell/documents/rm_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <deque>

#include "shell/documents/testing/rm_sample/rm_sample_store.h"
#include "testing/test_support.h"

namespace {

// The 123 ms at the end would show up a time cut to whole seconds in the exported metadata.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());

class RmLibraryTest : public ::testing::Test {
protected:
    RmLibraryTest()
        : store(QString::fromStdString(scratch.file("xochitl"))),
          library(store, RmLibrary::Seams{[this] { return now; }, [this] { return nextId(); }})
    {
        // The folder may be made after the library, since the constructor keeps the path and
        // doesn't read the store.
        QDir().mkpath(store);
    }

    // Hands out the queued ids in order, then one fixed id. Two exports of the same kind without
    // queued ids would clash, as QFile::copy doesn't overwrite.
    QString nextId()
    {
        if (ids.empty())
            return QStringLiteral("00000000-0000-4000-8000-000000000000");
        QString id = ids.front();
        ids.pop_front();
        return id;
    }

    void file(const QString &name, const QByteArray &content) const
    {
        vesk::testing::writeFile((store + QLatin1Char('/') + name).toStdString(), content.toStdString());
    }
    void item(const QString &id, const QByteArray &metadata, const QByteArray &content = {}) const
    {
        file(id + QStringLiteral(".metadata"), metadata);
        // Null and empty differ here: the default argument writes no .content at all, while ""
        // would write an empty one.
        if (!content.isNull())
            file(id + QStringLiteral(".content"), content);
    }
    void folder(const QString &id, const QString &name, const QString &parent) const
    {
        item(id, QJsonDocument(QJsonObject{{"visibleName", name}, {"parent", parent}, {"type", "CollectionType"}}).toJson());
    }
    QStringList storeFiles() const
    {
        // Hidden entries and folders are included so that leftovers of any sort show up, and
        // sorting by name lets the result be compared with a fixed list.
        return QDir(store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(store + QLatin1Char('/') + name);
        // The marker tells an absent file from an empty one, which matters for .pagedata: it must
        // exist and hold nothing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QStringList idsOf(const QVariantList &maps)
    {
        QStringList out;
        for (const QVariant &map : maps)
            out << map.toMap().value("id").toString();
        return out;
    }
    // Sources lie beside the store and not in it, so they don't turn up in storeFiles.
    QString source(const QString &name, const QByteArray &content = "%PDF-1.4 sample") const
    {
        const std::string path = scratch.file("outside/" + name.toStdString());
        vesk::testing::writeFile(path, content.toStdString());
        return QString::fromStdString(path);
    }

    // Members are built in this order: store takes its path from scratch, and library takes store,
    // so library has to stay below both.
    vesk::testing::TempDir scratch;
    QString store;
    QDateTime now = kStart;
    std::deque<QString> ids;
    RmLibrary library;
};

TEST_F(RmLibraryTest, ListingReadsEachItemByTheStoreRules)
{
    // One row holds an item's two files and the values the listing must show for them.
    struct Entry {
        const char *id;
        QByteArray metadata;
        QByteArray content;  // null: no .content file
        QString kind;
        int pages;
        qint64 modifiedMs;
        QString name;
    };
    // f-archive has a pageCount of 9 but lists 0 pages, because a folder's .content isn't read.
    // "17abc" is no number and gives time 0, and "PDF" in capitals isn't taken as pdf, so that
    // item is a notebook. A pageCount of 0 falls back to cPages, where the entry marked deleted
    // still counts (2), and then to pages (5). The array in broken yields no fields, so it becomes
    // a nameless notebook at the top.
    const std::vector<Entry> entries = {
        {"f-archive", R"({"visibleName":"archive","type":"CollectionType","lastModified":"5"})", "{\"pageCount\":9}", "folder", 0, 5, "archive"},
        {"f-projects", R"({"visibleName":"Projects","type":"CollectionType"})", {}, "folder", 0, 0, "Projects"},
        {"pdf-digits", R"({"visibleName":"banana","lastModified":"1700000000000"})", R"({"fileType":"pdf","pageCount":3})", "pdf", 3, 1700000000000, "banana"},
        {"epub-number", R"({"visibleName":"Cherry","lastModified":1700000000000})", R"({"fileType":"epub"})", "epub", 0, 1700000000000, "Cherry"},
        {"caps", R"({"visibleName":"apple","lastModified":"17abc"})", R"({"fileType":"PDF","pageCount":2})", "notebook", 2, 0, "apple"},
        {"fallback-pages", R"({"visibleName":"Dates"})", R"({"fileType":"notebook","pageCount":0,"cPages":{"pages":[]},"pages":["a","b","c","d","e"]})", "notebook", 5, 0, "Dates"},
        {"cpages", R"({"visibleName":"Elder"})", R"({"pageCount":0,"cPages":{"pages":[{"id":"a"},{"id":"b","deleted":{"value":1}}]},"pages":["a"]})", "notebook", 2, 0, "Elder"},
        {"unnamed", R"({"parent":""})", "not json", "notebook", 0, 0, ""},
        {"broken", "[1,2]", {}, "notebook", 0, 0, ""},
        {"explicit-false", R"({"visibleName":"Fig","deleted":false,"type":"DocumentType"})", R"({"fileType":"epub","pageCount":4})", "epub", 4, 0, "Fig"},
    };
    for (const Entry &e : entries)
        item(e.id, e.metadata, e.content);
    // This item and the next three stay out of the table because none may show at the top: one is
    // deleted and the others have a parent.
    item("gone", R"({"visibleName":"Gone","type":"CollectionType","deleted":true})");
    item("in-gone", R"({"visibleName":"Kept","parent":"gone"})", R"({"fileType":"pdf"})");
    item("in-projects", R"({"visibleName":"Inner","parent":"f-projects"})", R"({"fileType":"pdf"})");
    folder("in-projects-2", "Sub", "f-projects");
    file("stray.content", R"({"fileType":"pdf"})");  // no .metadata: not an item

    const QVariantList top = library.list("");
    // Folders first, then names without regard to case (the two empty names in either order).
    QStringList names;
    for (const QVariant &listed : top)
        names << listed.toMap()["name"].toString();
    // Sorting by character code would put Cherry, Dates, Elder and Fig before apple.
    EXPECT_EQ(names, (QStringList{"archive", "Projects", "", "", "apple", "banana", "Cherry", "Dates", "Elder", "Fig"}));
    // With the sizes equal and the ids unique in the index, finding each listed id in the table
    // below proves that none is missing or extra.
    ASSERT_EQ(top.size(), qsizetype(entries.size()));
    for (const QVariant &listed : top) {
        const QVariantMap map = listed.toMap();
        const auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry &x) { return map["id"] == x.id; });
        ASSERT_NE(e, entries.end());
        SCOPED_TRACE(e->id);
        EXPECT_EQ(map["name"].toString(), e->name);
        EXPECT_EQ(map["kind"].toString(), e->kind);
        EXPECT_EQ(map["pages"].toInt(), e->pages);
        EXPECT_EQ(map["modifiedMs"].toLongLong(), e->modifiedMs);
        // The 2 are in-projects and in-projects-2, the direct children.
        EXPECT_EQ(map["count"].toInt(), QString(e->id) == "f-projects" ? 2 : 0);
        // QVariantMap keeps its keys sorted, so they can be compared as a list; a new key in list
        // needs adding here.
        EXPECT_EQ(map.keys(), (QStringList{"count", "id", "kind", "modifiedMs", "name", "pages"}));
    }
    // Sub comes before Inner against the alphabet because it is a folder.
    EXPECT_EQ(idsOf(library.list("f-projects")), (QStringList{"in-projects-2", "in-projects"}));
    // A deleted folder is gone, its children are still there by its id.
    EXPECT_EQ(idsOf(library.list("gone")), QStringList{"in-gone"});
    EXPECT_TRUE(library.trail("gone").isEmpty());
    EXPECT_TRUE(library.list("nowhere").isEmpty());
    EXPECT_TRUE(library.list("stray").isEmpty());
}

TEST_F(RmLibraryTest, MissingStoreListsNothingAndIsNotAvailable)
{
    RmLibrary missing(store + "/absent", {});
    EXPECT_FALSE(missing.available());
    // QDir lists nothing for a folder that doesn't exist, so the index is simply empty.
    EXPECT_TRUE(missing.list("").isEmpty());
    QDir().mkpath(store + "/absent");
    EXPECT_TRUE(missing.available());  // read when asked
}

TEST_F(RmLibraryTest, StoreFolderComesFromTheEnvironment)
{
    folder("env-folder", "From the environment", "");
    // Has to be set before the library is made, as the constructor reads the variable once and
    // keeps the path.
    vesk::testing::ScopedEnv env("VESK_XOCHITL_DIR", store.toStdString());
    RmLibrary fromEnvironment;
    EXPECT_EQ(fromEnvironment.root(), store);
    EXPECT_EQ(idsOf(fromEnvironment.list("")), QStringList{"env-folder"});
}

TEST_F(RmLibraryTest, TrailRunsFromTheTopAndIsBounded)
{
    // n0 is at the top and each later folder lies in the one before, which makes a chain of 60,
    // deeper than the limit of 50.
    for (int i = 0; i < 60; ++i)
        folder(QString("n%1").arg(i), QString("level %1").arg(i), i ? QString("n%1").arg(i - 1) : QString());
    folder("loop-a", "A", "loop-b");
    folder("loop-b", "B", "loop-a");
    folder("outer", "Outer", "not-in-store");
    folder("inner", "Inner", "outer");

    struct TrailCase {
        QString id;
        qsizetype size;
        QString first;
        QString last;
    };
    // From n59 the climb stops after 50 entries, at n10, so the topmost ten are cut off and not
    // the item asked for. From loop-a it alternates between the two folders, and the 50th step
    // lands on loop-b, which therefore comes first. outer names a parent that isn't in the store,
    // so that trail starts at outer.
    const std::vector<TrailCase> cases = {
        {"n59", 50, "n10", "n59"}, {"n2", 3, "n0", "n2"}, {"loop-a", 50, "loop-b", "loop-a"},
        {"inner", 2, "outer", "inner"}, {"", 0, {}, {}}, {"unknown", 0, {}, {}},
    };
    for (const TrailCase &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const QVariantList trail = library.trail(c.id);
        ASSERT_EQ(trail.size(), c.size);
        if (!c.size)
            continue;
        EXPECT_EQ(trail.front().toMap()["id"].toString(), c.first);
        EXPECT_EQ(trail.back().toMap()["id"].toString(), c.last);
        EXPECT_EQ(trail.back().toMap().keys(), (QStringList{"id", "name"}));
    }
    EXPECT_EQ(library.trail("n2").back().toMap()["name"].toString(), "level 2");
}

TEST_F(RmLibraryTest, RescansAtMostEveryThreeSeconds)
{
    folder("first", "First", "");
    EXPECT_EQ(library.list("").size(), 1);
    folder("second", "Second", "");
    struct Step {
        qint64 afterMs;
        qsizetype listed;
    };
    // Each step counts from the last real scan.
    for (const Step &step : std::vector<Step>{{1000, 1}, {2999, 1}, {3000, 2}}) {
        // The first listing scanned at kStart. At 1000 and 2999 ms the index is reused without
        // moving that time; at exactly 3000 ms it is rebuilt.
        now = kStart.addMSecs(step.afterMs);
        EXPECT_EQ(library.list("").size(), step.listed) << step.afterMs;
        // The trail of second has one entry once it is indexed and none before, so it equals the
        // listed count less one. This shows that trail works from the same index as list.
        EXPECT_EQ(library.trail("second").size(), step.listed - 1) << step.afterMs;
    }
    // The last scan was at 3000 ms, so the deletion stays unseen at 5000 and is picked up at 6000.
    item("second", R"({"deleted":true})");
    now = now.addMSecs(2000);
    EXPECT_EQ(library.list("").size(), 2);
    now = now.addMSecs(1000);
    EXPECT_EQ(library.list("").size(), 1);
    // A clock set back does not keep the old index for good.
    folder("third", "Third", "");
    // This is 6 s before the last scan, so the age is negative and the store is read again: first
    // and third are listed.
    now = kStart;
    EXPECT_EQ(library.list("").size(), 2);
}

TEST_F(RmLibraryTest, ExportWritesTheDocumentAndItsFilesAtomically)
{
    // Without this scan lastScan_ would still be invalid, and the listing after the export would
    // read the disk in any case.
    EXPECT_EQ(library.list("").size(), 0);  // the index is fresh now
    ids = {"7d3e0a6c-1b2f-4c3d-8e9f-0a1b2c3d4e5f"};
    const QString id = ids.front();
    // The capital suffix checks the lower-casing, and the quotes and the check mark test how the
    // name is written as JSON.
    const QVariantMap result = library.exportFile(source("Scan.PDF", "%PDF-1.7 body"), "", "Scan \"one\" ✓");
    EXPECT_EQ(result, (QVariantMap{{"ok", true}, {"id", id}}));
    EXPECT_EQ(read(id + ".pdf"), "%PDF-1.7 body");
    EXPECT_EQ(read(id + ".content"), R"({"fileType":"pdf"})");
    EXPECT_EQ(read(id + ".pagedata"), "");
    // Compared byte for byte, so a changed key, key order or spacing in exportMetadata fails here.
    // createdTime and lastModified are both kStart in milliseconds, written as strings, while
    // lastOpened is "0".
    EXPECT_EQ(read(id + ".metadata"),
              QByteArray(R"({"createdTime":"1700000000123","deleted":false,"lastModified":"1700000000123",)"
                         R"("lastOpened":"0","lastOpenedPage":0,"metadatamodified":false,"modified":false,)"
                         R"("parent":"","pinned":false,"synced":false,"type":"DocumentType","version":0,)"
                         R"("visibleName":"Scan \"one\" ✓"})"));
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(storeFiles(), (QStringList{id + ".content", id + ".metadata", id + ".pagedata", id + ".pdf"}));

    // Listed at once, though the last scan is not 3 s old.
    const QVariantList top = library.list("");
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0].toMap()["kind"].toString(), "pdf");
    // The exported .content holds just the file type, so there is no page count to list yet.
    EXPECT_EQ(top[0].toMap()["pages"].toInt(), 0);
    EXPECT_EQ(top[0].toMap()["modifiedMs"].toLongLong(), 1700000000123);

    ids = {"8d3e0a6c-1b2f-4c3d-8e9f-0a1b2c3d4e5f"};
    // No item some-folder exists: exportFile doesn't check the parent, and list matches it by id
    // alone.
    EXPECT_TRUE(library.exportFile(source("book.epub", "PK epub"), "some-folder", "Book")["ok"].toBool());
    EXPECT_EQ(read("8d3e0a6c-1b2f-4c3d-8e9f-0a1b2c3d4e5f.content"), R"({"fileType":"epub"})");
    EXPECT_EQ(idsOf(library.list("some-folder")), QStringList{"8d3e0a6c-1b2f-4c3d-8e9f-0a1b2c3d4e5f"});
}

TEST_F(RmLibraryTest, NewIdsAreVersionFourUuids)
{
    // Empty seams make the constructor fall back to randomId.
    RmLibrary real(store, {});
    const QString id = real.exportFile(source("a.pdf"), "", "A")["id"].toString();
    // The third group must start with 4, the UUID version, and the fourth with 8, 9, a or b, the
    // variant.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(id).hasMatch()) << id.toStdString();
}

TEST_F(RmLibraryTest, ExportFailuresSayWhyAndLeaveNothingBehind)
{
    // A known id lets the test block one of the export's paths before the export runs.
    const QString id = "9d3e0a6c-1b2f-4c3d-8e9f-0a1b2c3d4e5f";
    struct Failure {
        const char *name;
        QString file;       // exported file name, made under outside/ unless missing
        bool makeSource;
        QString storeRoot;  // "" for the test's store
        QString planted;    // a folder planted where a temporary file or a target goes
        QString error;
    };
    const QString wrongKind = "Only PDFs and EPUBs can go to reMarkable.";
    // The table follows the order of the checks in exportFile: kind, store, copy, then the three
    // writes. A file called "pdf" has no dot and so no suffix. A folder planted at .content.tmp
    // sits where the writer needs its temporary file, which makes just that write fail; the later
    // rows let one or two side files succeed first, so their removal is tested as well.
    const std::vector<Failure> failures = {
        {"notPdf", "notes.txt", true, "", "", wrongKind},
        {"noSuffix", "pdf", true, "", "", wrongKind},
        {"kindBeforeStore", "notes.txt", true, "/absent", "", wrongKind},
        {"noStore", "a.pdf", true, "/absent", "", "reMarkable's library wasn't found on this tablet."},
        {"noSource", "missing.pdf", false, "", "", "The file couldn't be copied (is the tablet full?)."},
        {"contentUnwritable", "a.pdf", true, "", ".content.tmp", "reMarkable's library couldn't be written to."},
        {"pagedataUnwritable", "a.epub", true, "", ".pagedata.tmp", "reMarkable's library couldn't be written to."},
        {"metadataUnwritable", "a.pdf", true, "", ".metadata.tmp", "reMarkable's library couldn't be written to."},
        // The last rename fails: the temporary file goes too.
        {"metadataNotReplaceable", "a.pdf", true, "", ".metadata/inside", "reMarkable's library couldn't be written to."},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        // The store is emptied for each row, or the folder planted for one would break the next.
        QDir(store).removeRecursively();
        QDir().mkpath(store);
        // For ".metadata/inside" this makes a folder that isn't empty, which a rename can't
        // replace.
        if (!f.planted.isEmpty())
            QDir().mkpath(store + "/" + id + f.planted);
        // Without a source, the path leads through a folder that was never made, so the copy can't
        // succeed.
        const QString path = f.makeSource ? source(f.file) : store + "/../outside/nothing/" + f.file;
        RmLibrary lib(store + f.storeRoot, RmLibrary::Seams{[this] { return now; }, [&] { return id; }});
        const QVariantMap result = lib.exportFile(path, "", "Name");
        EXPECT_EQ(result, (QVariantMap{{"ok", false}, {"error", f.error}}));
        // Just the planted folder may remain. section keeps its first part, so ".metadata/inside"
        // is expected as id.metadata; the copied document and the side files must be gone.
        EXPECT_EQ(storeFiles(), f.planted.isEmpty() ? QStringList() : QStringList{id + f.planted.section('/', 0, 0)});
    }
}

TEST_F(RmLibraryTest, AtomicWritesReplaceOrLeaveTheTargetAlone)
{
    const QString target = store + "/x.metadata";
    EXPECT_TRUE(RmLibrary::writeFileAtomic(target, "old"));
    EXPECT_TRUE(RmLibrary::writeFileAtomic(target, "new content"));
    EXPECT_EQ(read("x.metadata"), "new content");
    // An empty write must still create the file, as exportFile relies on it for .pagedata.
    EXPECT_TRUE(RmLibrary::writeFileAtomic(store + "/empty.pagedata", QByteArray()));
    EXPECT_EQ(read("empty.pagedata"), "");
    // The temporary file can't be made: the old content stays whole.
    QDir().mkpath(target + ".tmp");
    EXPECT_FALSE(RmLibrary::writeFileAtomic(target, "lost"));
    EXPECT_EQ(read("x.metadata"), "new content");
    // The rename fails (a folder with something in it is in the way): no
    // temporary file is left in the stock application's folder.
    QDir().mkpath(store + "/busy.metadata/inside");
    EXPECT_FALSE(RmLibrary::writeFileAtomic(store + "/busy.metadata", "x"));
    EXPECT_FALSE(QFile::exists(store + "/busy.metadata.tmp"));
    // Missing folders on the way are not created: the write fails and the next check finds no
    // trace of them.
    EXPECT_FALSE(RmLibrary::writeFileAtomic(store + "/no/such/folder/file", "x"));
    EXPECT_FALSE(QFile::exists(store + "/no"));
}

TEST_F(RmLibraryTest, TheSampleStoreListsItsItems)
{
    QString error;
    // Asserted, because the checks below mean nothing over a store that wasn't fully written.
    ASSERT_TRUE(rmsample::writeSampleStore(store, &error)) << error.toStdString();
    for (const rmsample::SampleItem &expected : rmsample::sampleItems()) {
        SCOPED_TRACE(expected.name);
        const QVariantList inside = library.list(expected.parent);
        const auto found = std::find_if(inside.begin(), inside.end(),
                                        [&](const QVariant &v) { return v.toMap()["id"] == expected.id; });
        // Stops here if the item isn't listed, since found is dereferenced below.
        ASSERT_NE(found, inside.end());
        EXPECT_EQ(found->toMap()["name"].toString(), expected.name);
        EXPECT_EQ(found->toMap()["kind"].toString(), expected.kind);
        EXPECT_EQ(found->toMap()["pages"].toInt(), expected.pages);
    }
    // Adds up the children of each folder and the top level. The sum equals the number of samples
    // only if nothing is listed beyond them, which the loop above can't tell.
    qsizetype listed = 0;
    for (const rmsample::SampleItem &expected : rmsample::sampleItems())
        listed += expected.kind == QStringLiteral("folder") ? library.list(expected.id).size() : 0;
    EXPECT_EQ(listed + library.list("").size(), qsizetype(rmsample::sampleItems().size()));
    // Written again, the sample replaces its own items.
    ASSERT_TRUE(rmsample::writeSampleStore(store, &error));
    // Past the 3 s limit, so the next listing reads the rewritten files and not the old index. Had
    // the second writing used new ids, the top level would hold more than 3 items.
    now = now.addSecs(5);
    EXPECT_EQ(library.list("").size(), 3);
}

}  // namespace
