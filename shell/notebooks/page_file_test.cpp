// A page's files: loading hand-written and saved pages, the layer caches and
// when they are trusted, the assets and which names may reach the disk, and
// saving that never leaves a half-written or wrong page behind.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "shell/notebooks/flood_fill.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_json.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/page_builders.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

// Saves and loads real pages in a folder below a temporary directory and judges the outcome by
// bytes, pixels, modification times and inodes. Many of the tests follow one path: build a page
// with the builders, call savePage, change the files behind its back, then load through loaded()
// and compare. Where a test must know whether a layer came from its cache or from its ops, it
// plants a cache of another colour and looks at one pixel. The fixture's helpers take paths
// relative to the notebook folder dir.
class PageFile : public ::testing::Test {
protected:
    // Has to stay above dir: members are initialised in the order they are declared, and dir asks
    // temp for its path.
    vesk::testing::TempDir temp;
    const QString dir = QString::fromStdString(temp.file("nb"));

    QString path(const QString &relative) const { return dir + "/" + relative; }

    void write(const QString &relative, const QByteArray &content) const
    {
        vesk::testing::writeFile(path(relative).toStdString(), content.toStdString());
    }

    // A file that can't be opened gives empty bytes, the same as an empty file, so the tests ask
    // QFileInfo::exists when a file has to be gone.
    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The ReadWrite open leaves the content alone, and setFileTime needs an open file. A failing
    // ASSERT ends only this helper; the test runs on, marked as failed.
    void setModified(const QString &relative, const QDateTime &time) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << relative.toStdString();
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    QDateTime modified(const QString &relative) const { return QFileInfo(path(relative)).lastModified(); }

    // Tells a touched file from a replaced one: a new file renamed over the old name brings its
    // own inode, while a touch keeps the old one. 0 means the file couldn't be examined.
    ino_t inode(const QString &relative) const
    {
        struct stat info {};
        return ::stat(path(relative).toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
    }

    // Every file below the temporary folder, outside the page's own folder.
    QStringList filesOutsidePages() const
    {
        QStringList found;
        // The walk starts at the temporary folder and not at dir, so that a file written under a
        // name that climbs out of the notebook is found too.
        QDirIterator it(QString::fromStdString(temp.path()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.startsWith(path("pages/")))
                found << file;
        }
        // QDirIterator promises no order, and the caller compares two of these lists.
        found.sort();
        return found;
    }
};

// Uses EXPECT because ASSERT can't stand in a function that returns a value. After a failed load
// the page is still handed back, with the test already marked as failed.
NotebookPage loaded(const QString &dir, const QString &id = "p1")
{
    NotebookPage page;
    QString error;
    EXPECT_TRUE(loadPage(page, dir, id, &error)) << error.toStdString();
    return page;
}

// A page whose two layers use every kind of op.
NotebookPage everyKindPage()
{
    NotebookPage page = blankPage(QSize(240, 160), "grid");
    PageLayer second;
    second.name = "Top";
    second.opacity = 0.5f;
    second.image = blankLayerImage(page.size);
    page.layers << second;

    // The symmetry is set because opToJson writes it and the centre only when it isn't 0; a plain
    // stroke would leave those three fields untested.
    PageOp mirrored = strokeOp("ink", 5, line({20, 20}, {100, 60}, 0.7f), QColor(200, 0, 0));
    mirrored.symmetry = 1;
    mirrored.centre = QPointF(120, 80);
    addOp(page, 0, mirrored);
    addOp(page, 0, strokeOp("pencil", 6, line({30, 120}, {200, 130}, 0.4f)));
    // A closed box, then a fill inside it.
    addOp(page, 0, strokeOp("marker", 3, line({140, 20}, {200, 20}, 1) + line({200, 20}, {200, 70}, 1)
                                            + line({200, 70}, {140, 70}, 1) + line({140, 70}, {140, 20}, 1)));
    QRect area;
    PageOp fill;
    fill.kind = PageOp::Fill;
    // The seed (170, 45) is the middle of the box from (140, 20) to (200, 70). The page is
    // rendered only now, after the box was added, so that the fill meets its outline; area is
    // filled in by the call and gives the offset below.
    fill.image = floodFill(renderPage(page, false, QSize(-1, -1)), QPoint(170, 45), 48, &area);
    fill.offset = area.topLeft();
    fill.colour = QColor(0, 120, 255);
    fill.asset = "fill-1000-4.png";
    addOp(page, 0, fill);

    QImage picture(24, 12, QImage::Format_ARGB32_Premultiplied);
    // A gradient, so that a shifted or turned picture shows up as a pixel difference. The largest
    // values are 23 * 10 = 230 and 11 * 20 = 220, both within a colour channel.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 10, y * 20, 128));
    PageOp pictureOp;
    pictureOp.kind = PageOp::Picture;
    pictureOp.image = picture;
    pictureOp.asset = "picture-1000-5.png";
    // QTransform applies the last call to a point first: the picture is doubled, then turned by 20
    // degrees, then moved by (30, 70). The turn gives the matrix long fractions, which have to
    // survive the JSON text.
    pictureOp.transform = QTransform().translate(30, 70).rotate(20).scale(2, 2);
    addOp(page, 1, pictureOp);

    PageOp cut;
    cut.kind = PageOp::Cut;
    // The lasso holds the start of the first stroke, from (20, 20) to about (60, 40), so the cut
    // has ink to work on.
    cut.lasso = QPolygonF({QPointF(10, 10), QPointF(60, 10), QPointF(60, 50), QPointF(10, 50)});
    cut.transform = QTransform::fromTranslate(0, 80);
    addOp(page, 0, cut);
    addOp(page, 1, strokeOp("highlighter", 4, line({10, 150}, {230, 150}, 1), QColor(255, 230, 0)));
    return page;
}

// The bytes a page file is expected to hold. The tests compare them with the file itself, so
// savePage has to write this same compact form.
QByteArray json(const NotebookPage &page)
{
    return QJsonDocument(pageToJson(page)).toJson(QJsonDocument::Compact);
}

TEST_F(PageFile, LoadFailuresCarryTheirSentence)
{
    NotebookPage page;
    QString error;
    EXPECT_FALSE(loadPage(page, dir, "p1", &error));
    EXPECT_EQ(error, "The page couldn't be opened.");
    EXPECT_FALSE(loadPage(page, dir, "p1")) << "the error text is optional";

    // The first two texts don't parse and so count as an object without "w" and "h", which read as
    // 0; the other two parse but have a side that is too small or too large. All four end at the
    // same size check in pageFromJson.
    for (const char *content : {"", "{", R"({"w": 0, "h": 10})", R"({"w": 20000, "h": 10})"}) {
        write("pages/p1.json", content);
        error.clear();
        EXPECT_FALSE(loadPage(page, dir, "p1", &error)) << content;
        EXPECT_EQ(error, "The page is damaged.") << content;
    }
}

TEST_F(PageFile, NoLayersGiveOneFreshLayer)
{
    // pageFromJson alone would give an empty layer list and seq 9, so the fresh layer and the 1
    // expected below are loadPage's own doing.
    write("pages/p1.json", R"({"w": 30, "h": 40, "template": "lines", "seq": 9, "layers": []})");
    const NotebookPage page = loaded(dir);
    EXPECT_EQ(page.size, QSize(30, 40));
    EXPECT_EQ(page.paper, "lines");
    EXPECT_EQ(page.seq, 1) << "whatever the file said";
    ASSERT_EQ(page.layers.size(), 1);
    EXPECT_EQ(page.layers[0].name, "Layer 1");
    EXPECT_EQ(page.layers[0].image.size(), QSize(30, 40));
    EXPECT_FALSE(hasInk(page.layers[0].image));
}

TEST_F(PageFile, EveryOpKindSurvivesSaveAndReload)
{
    NotebookPage page = everyKindPage();
    ASSERT_TRUE(savePage(page, dir, "p1"));
    for (const char *file : {"pages/p1.json", "pages/p1/L0.png", "pages/p1/L1.png", "assets/fill-1000-4.png",
                             "assets/picture-1000-5.png"})
        EXPECT_TRUE(QFileInfo::exists(path(file))) << file;
    EXPECT_FALSE(QFileInfo::exists(path("pages/p1.json.tmp")));
    EXPECT_EQ(read("pages/p1.json"), json(page));

    // From the caches.
    NotebookPage cached = loaded(dir);
    EXPECT_EQ(json(cached), json(page));
    for (int i = 0; i < page.layers.size(); ++i) {
        // A key other than 0 shows that the layer was taken from its cache; without this check a
        // silent rebuild would pass the pixel comparison as well.
        EXPECT_NE(cached.layers[i].savedKey, 0) << i;
        EXPECT_EQ(maxChannelDifference(cached.layers[i].image, page.layers[i].image), 0) << i;
    }
    // Layer 0 holds the mirrored stroke, the pencil, the box, the fill and the cut, in that order,
    // so index 3 is the fill.
    const PageOp &fill = cached.layers[0].ops[3];
    EXPECT_EQ(fill.image.format(), QImage::Format_Alpha8);
    EXPECT_EQ(maxChannelDifference(fill.image, page.layers[0].ops[3].image), 0) << "the ring of 1s survives too";
    EXPECT_EQ(maxChannelDifference(cached.layers[1].ops[0].image, page.layers[1].ops[0].image), 0);

    // Rebuilt from the ops, as after losing the caches.
    QDir(path("pages/p1")).removeRecursively();
    NotebookPage rebuilt = loaded(dir);
    for (int i = 0; i < page.layers.size(); ++i) {
        // A rebuilt layer has no cache file behind it, so its key is 0 and a later save has to
        // write one.
        EXPECT_EQ(rebuilt.layers[i].savedKey, 0) << i;
        EXPECT_EQ(maxChannelDifference(rebuilt.layers[i].image, page.layers[i].image), 0) << i;
    }
    EXPECT_EQ(maxChannelDifference(renderPage(rebuilt, true, QSize(-1, -1)), renderPage(page, true, QSize(-1, -1))),
              0);
}

TEST_F(PageFile, CachesAreTrustedOnlyWhenFreshAndOfThePageSize)
{
    struct Case {
        const char *name;
        QSize cacheSize;
        qint64 ageMs;  // cache time relative to the page file
        bool used;
    } cases[] = {
        {"same time", {50, 40}, 0, true},
        {"4 s older", {50, 40}, -4000, true},
        {"6 s older", {50, 40}, -6000, false},
        {"newer", {50, 40}, 60000, true},
        {"other size", {50, 41}, 0, false},
    };
    for (const Case &c : cases) {
        QDir(dir).removeRecursively();
        NotebookPage page = blankPage(QSize(50, 40));
        addOp(page, 0, strokeOp("ink", 4, line({5, 5}, {45, 35}, 1)));
        ASSERT_TRUE(savePage(page, dir, "p1"));
        // A cache that differs from the ops shows which one was taken.
        ASSERT_TRUE(solidImage(c.cacheSize, Qt::red).save(path("pages/p1/L0.png")));
        // An hour back, so that even the "newer" cache, 60 s after the page file, isn't dated in
        // the future. Both times are set after the last write, as writing would reset them. The
        // limit is 5 s, so -4000 ms falls 1 s inside it and -6000 ms 1 s outside.
        const QDateTime pageTime = QDateTime::currentDateTime().addSecs(-3600);
        setModified("pages/p1.json", pageTime);
        setModified("pages/p1/L0.png", pageTime.addMSecs(c.ageMs));

        const NotebookPage reloaded = loaded(dir);
        // The stroke starts at (5, 5) and leaves (1, 1) clear, so red there can come only from the
        // planted cache.
        const bool red = reloaded.layers[0].image.pixel(1, 1) == qRgb(255, 0, 0);
        EXPECT_EQ(red, c.used) << c.name;
        EXPECT_EQ(reloaded.layers[0].savedKey != 0, c.used) << c.name;
        if (!c.used) {
            EXPECT_EQ(maxChannelDifference(reloaded.layers[0].image, page.layers[0].image), 0) << c.name;
        }
    }
}

TEST_F(PageFile, UnreadableCacheIsRebuilt)
{
    NotebookPage page = blankPage(QSize(20, 20));
    addOp(page, 0, strokeOp("ink", 4, line({2, 2}, {18, 18}, 1)));
    ASSERT_TRUE(savePage(page, dir, "p1"));
    // Written after the save, this file is no older than the page file and passes the age test;
    // only the failure to decode it can lead to the rebuild.
    write("pages/p1/L0.png", "not a picture");
    const NotebookPage reloaded = loaded(dir);
    EXPECT_EQ(maxChannelDifference(reloaded.layers[0].image, page.layers[0].image), 0);
}

TEST_F(PageFile, StaleCachesAreRemovedUpToTheFirstGap)
{
    NotebookPage page = blankPage(QSize(10, 10));
    page.layers << page.layers[0];
    // Number 4 is left out on purpose. The page has two layers, so 0 and 1 are overwritten, the
    // sweep removes 2 and 3 and ends at the missing 4.
    for (int i : {0, 1, 2, 3, 5})
        write(QString("pages/p1/L%1.png").arg(i), "old");
    ASSERT_TRUE(savePage(page, dir, "p1"));
    for (int i : {0, 1})
        EXPECT_NE(read(QString("pages/p1/L%1.png").arg(i)), "old") << i;
    for (int i : {2, 3, 4})
        EXPECT_FALSE(QFileInfo::exists(path(QString("pages/p1/L%1.png").arg(i)))) << i;
    // Lies beyond the gap, so the sweep never reaches it.
    EXPECT_EQ(read("pages/p1/L5.png"), "old");
}

TEST_F(PageFile, SavingOnlyRewritesLayersThatChanged)
{
    NotebookPage page = everyKindPage();
    ASSERT_TRUE(savePage(page, dir, "p1"));
    // Dating the files an hour back makes a touch visible, which a save within the same moment
    // wouldn't.
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    QMap<QString, ino_t> before;
    for (const char *file : {"pages/p1/L0.png", "pages/p1/L1.png", "assets/fill-1000-4.png", "assets/picture-1000-5.png"}) {
        setModified(file, longAgo);
        before[file] = inode(file);
    }

    // The first save noted in page what it wrote, which is why savePage takes it by non-const
    // reference; this second save finds nothing changed.
    ASSERT_TRUE(savePage(page, dir, "p1"));
    for (const QString &file : before.keys()) {
        EXPECT_EQ(inode(file), before[file]) << file.toStdString() << " was rewritten";
        const bool cache = file.startsWith("pages/");
        // Unchanged caches are only touched, to stay inside the freshness window.
        EXPECT_EQ(modified(file) > longAgo.addSecs(60), cache) << file.toStdString();
    }

    addOp(page, 1, strokeOp("ink", 4, line({1, 1}, {9, 9}, 1)));
    // The top cache is compared by content, because a file system may give a freed inode number to
    // the new file.
    const QByteArray oldTop = read("pages/p1/L1.png");
    ASSERT_TRUE(savePage(page, dir, "p1"));
    EXPECT_EQ(inode("pages/p1/L0.png"), before["pages/p1/L0.png"]);
    EXPECT_NE(read("pages/p1/L1.png"), oldTop);
}

// The planted bytes aren't even a picture, yet they stay: a file already there under the asset's
// name is enough for the save to skip it. Assets are shared, so replacing one could change what
// other pages show.
TEST_F(PageFile, AssetsAreWrittenOnceAndNeverReplaced)
{
    write("assets/picture-1-1.png", "someone else's");
    NotebookPage page = blankPage(QSize(20, 20));
    PageOp picture;
    picture.kind = PageOp::Picture;
    picture.image = solidImage(QSize(4, 4), Qt::green);
    picture.asset = "picture-1-1.png";
    addOp(page, 0, picture);
    ASSERT_TRUE(savePage(page, dir, "p1"));
    EXPECT_EQ(read("assets/picture-1-1.png"), "someone else's");
}

TEST_F(PageFile, MissingAssetDrawsNothingAndKeepsItsName)
{
    NotebookPage page = blankPage(QSize(20, 20));
    PageOp picture;
    picture.kind = PageOp::Picture;
    picture.image = solidImage(QSize(4, 4), Qt::green);
    picture.asset = "picture-1-1.png";
    addOp(page, 0, picture);
    ASSERT_TRUE(savePage(page, dir, "p1"));
    QFile::remove(path("assets/picture-1-1.png"));
    // The cache has to go as well, or the layer would still show the picture without needing the
    // asset.
    QDir(path("pages/p1")).removeRecursively();

    NotebookPage reloaded = loaded(dir);
    ASSERT_EQ(reloaded.layers[0].ops.size(), 1);
    EXPECT_TRUE(reloaded.layers[0].ops[0].image.isNull());
    EXPECT_FALSE(hasInk(reloaded.layers[0].image));
    ASSERT_TRUE(savePage(reloaded, dir, "p1"));
    // The op keeps its asset name although its image is null, so the file is the same as before
    // and the picture can return once the asset does. A null image also writes no asset.
    EXPECT_EQ(read("pages/p1.json"), json(page));
    EXPECT_FALSE(QFileInfo::exists(path("assets/picture-1-1.png")));
}

TEST_F(PageFile, AssetNamesThatAreNoPlainFileNameTouchNoFile)
{
    // Pictures lie where each name would lead, outside the assets folder or
    // in a folder below it.
    const QImage bait = solidImage(QSize(4, 4), Qt::blue);
    QDir().mkpath(path("assets/sub"));
    ASSERT_TRUE(bait.save(path("secret.png"), "png"));
    ASSERT_TRUE(bait.save(path("assets/sub/x.png"), "png"));
    // On Unix the backslash is an ordinary character, so this is a single file directly in assets;
    // its name is expected to be refused all the same.
    ASSERT_TRUE(bait.save(path("assets/a\\b.png"), "png"));
    // The last name has a NUL in the middle, where a path passed on as a C string would end.
    const QStringList names{"../secret.png", "sub/x.png", "a\\b.png", "..", ".", "", "../../elsewhere.png",
                            QString("x") + QChar(0) + "/../../y.png"};
    for (const QString &name : names) {
        // A picture op with the bare minimum: without "m" its transform is the identity, and
        // without "o" its opacity is 1.
        const QJsonObject op{{"t", "i"}, {"a", name}, {"n", 1}};
        const QJsonObject layer{{"ops", QJsonArray{op}}};
        write("pages/p1.json", QJsonDocument(QJsonObject{{"w", 10}, {"h", 10}, {"layers", QJsonArray{layer}}}).toJson());
        NotebookPage page = loaded(dir);
        ASSERT_EQ(page.layers[0].ops.size(), 1);
        EXPECT_TRUE(page.layers[0].ops[0].image.isNull()) << name.toStdString() << " was read";

        // Saving with an image in hand writes no asset under such a name.
        page.layers[0].ops[0].image = bait;
        // The list is taken after loading and leaves out pages/, where the save does write, so any
        // difference is an asset or a stray file.
        const QStringList before = filesOutsidePages();
        ASSERT_TRUE(savePage(page, dir, "p1"));
        EXPECT_EQ(filesOutsidePages(), before) << name.toStdString();
        const QJsonArray ops = QJsonDocument::fromJson(read("pages/p1.json")).object().value("layers").toArray()
                                   .at(0).toObject().value("ops").toArray();
        EXPECT_EQ(ops.at(0).toObject().value("a").toString(), name) << "kept as it was";
    }
}

// A layer that moved has an unchanged image, but the file at its new index belongs to another
// layer. With the bottom layer deleted, the blue layer saved as L1.png becomes layer 0; if the
// save took it for unchanged, the old L0.png would stay and the page would load red.
TEST_F(PageFile, LayerCacheFollowsItsIndex)
{
    struct Case {
        const char *name;
        std::function<void(NotebookPage &)> change;
    } cases[] = {
        {"bottom layer deleted", [](NotebookPage &page) { page.layers.removeAt(0); }},
        {"layers swapped", [](NotebookPage &page) { page.layers.swapItemsAt(0, 1); }},
        {"layer added below", [](NotebookPage &page) {
             PageLayer layer;
             layer.image = blankLayerImage(page.size);
             page.layers.insert(0, layer);
         }},
    };
    for (const Case &c : cases) {
        QDir(dir).removeRecursively();
        NotebookPage page = blankPage(QSize(40, 40));
        page.layers << page.layers[0];
        // The strokes differ in both place and colour, so caches under the wrong index can't
        // compare as equal.
        addOp(page, 0, strokeOp("ink", 6, line({5, 5}, {35, 5}, 1), Qt::red));
        addOp(page, 1, strokeOp("ink", 6, line({5, 35}, {35, 35}, 1), Qt::blue));
        ASSERT_TRUE(savePage(page, dir, "p1"));
        c.change(page);
        ASSERT_TRUE(savePage(page, dir, "p1"));

        const NotebookPage reloaded = loaded(dir);
        ASSERT_EQ(reloaded.layers.size(), page.layers.size()) << c.name;
        for (int i = 0; i < page.layers.size(); ++i)
            EXPECT_EQ(maxChannelDifference(reloaded.layers[i].image, page.layers[i].image), 0) << c.name << " layer " << i;
    }
}

TEST_F(PageFile, FailedPageWriteKeepsTheOldPage)
{
    NotebookPage page = blankPage(QSize(20, 20));
    ASSERT_TRUE(savePage(page, dir, "p1"));
    const QByteArray old = read("pages/p1.json");
    // The temporary file cannot be made where a folder has its name.
    ASSERT_TRUE(QDir().mkpath(path("pages/p1.json.tmp")));
    const QByteArray oldCache = read("pages/p1/L0.png");
    addOp(page, 0, strokeOp("ink", 4, line({1, 1}, {19, 19}, 1)));
    EXPECT_FALSE(savePage(page, dir, "p1"));
    EXPECT_EQ(read("pages/p1.json"), old);
    EXPECT_EQ(read("pages/p1/L0.png"), oldCache);
    // The staged cache has to be cleared away along with the failed save, as a later load could
    // otherwise find it.
    EXPECT_FALSE(QFileInfo::exists(path("pages/p1/L0.png.new")));

    // The layer still counts as unsaved: the next save writes its cache.
    ASSERT_TRUE(QDir(path("pages/p1.json.tmp")).removeRecursively());
    ASSERT_TRUE(savePage(page, dir, "p1"));
    // Had the failed save marked the layer as saved, the second one would merely touch the old
    // blank L0.png; that file would then count as fresh, and the stroke would be missing here.
    EXPECT_EQ(maxChannelDifference(loaded(dir).layers[0].image, page.layers[0].image), 0);
}

TEST_F(PageFile, ASaveCutShortLeavesOnePageWithItsOwnCaches)
{
    // What a save leaves when it ends between staging a changed cache and
    // putting its page file in place, or between that and the cache's rename.
    struct Case {
        const char *name;
        // Also settles which picture is right: the staged red one when true, the old blue one when
        // false.
        bool pageWentIn;
    } cases[] = {
        {"cut before the page file", false},
        {"cut after the page file", true},
    };
    for (const Case &c : cases) {
        QDir(dir).removeRecursively();
        NotebookPage page = blankPage(QSize(30, 30));
        addOp(page, 0, strokeOp("ink", 4, line({2, 2}, {28, 28}, 1)));
        ASSERT_TRUE(savePage(page, dir, "p1"));
        // Caches that differ from the ops show which one was taken.
        ASSERT_TRUE(solidImage(page.size, Qt::blue).save(path("pages/p1/L0.png")));
        // The format is named because Qt can't tell it from the suffix "new".
        ASSERT_TRUE(solidImage(page.size, Qt::red).save(path("pages/p1/L0.png.new"), "PNG"));
        const QDateTime pageTime = QDateTime::currentDateTime().addSecs(-60);
        setModified("pages/p1.json", pageTime);
        setModified("pages/p1/L0.png", pageTime);
        // This time is all that sets the two cases apart. A staged cache 1 s older than the page
        // file was there before that page went in, so it belongs to it; one 1 s newer belongs to a
        // page that never arrived. L0.png has the page's own time and looks fresh in both.
        setModified("pages/p1/L0.png.new", pageTime.addMSecs(c.pageWentIn ? -1000 : 1000));

        // The first load has to settle the leftover file, by taking it or dropping it; the second
        // shows that the result on disk is lasting.
        for (int load = 0; load < 2; ++load) {
            const QRgb shown = loaded(dir).layers[0].image.pixel(1, 1);
            EXPECT_EQ(shown, c.pageWentIn ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) << c.name << " load " << load;
        }
        EXPECT_FALSE(QFileInfo::exists(path("pages/p1/L0.png.new"))) << c.name;

        // Nothing of the cut-short save comes back with a later save either.
        NotebookPage reloaded = loaded(dir);
        ASSERT_TRUE(savePage(reloaded, dir, "p1"));
        EXPECT_EQ(loaded(dir).layers[0].image.pixel(1, 1), c.pageWentIn ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) << c.name;
    }
}

}  // namespace
