// Photo thumbnails and enhanced copies: the pixel formula, the sizes of the
// three copies, the queue, the cache folder's version and names, and the
// worker's end while it still has photos to make.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include <memory>
#include <optional>

#include "shell/documents/photo_enhancer.h"
#include "shell/documents/photo_images.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;
using vesk::testing::waitUntil;

// A photo with colour in it: a diagonal gradient over the whole picture.
void writePhoto(const QString &path, QSize size, const char *format, bool transparentLeft = false)
{
    // Only the ARGB32 variant can hold the transparent half; RGB32 has no alpha channel to save.
    QImage image(size, transparentLeft ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(200, 100, 50));
    gradient.setColorAt(1, QColor(40, 90, 220));
    painter.fillRect(image.rect(), gradient);
    if (transparentLeft) {
        // Source mode overwrites the pixels. Under the default SourceOver mode, painting with a
        // transparent colour would leave the gradient as it was.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::transparent);
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // ASSERT_TRUE returns from this helper only, so the calling test carries on after a failed
    // save and fails again at its own checks.
    ASSERT_TRUE(image.save(path, format, 85)) << path.toStdString();
}

// An empty path, which is how a missing copy is reported, gives the invalid size, so it cannot
// match a size that a test expects.
QSize sizeOf(const QString &path) { return path.isEmpty() ? QSize() : QImageReader(path).size(); }

// Collects ready() on the GUI thread, as the pages receive it.
struct ReadyLog : QObject {
    // Passing this as the context ties the connection to the log's thread. A signal emitted on the
    // worker thread is therefore queued, and paths grows only while the test's thread handles
    // events, so the list needs no lock. The log is declared after the enhancer in each test and
    // so goes away first.
    explicit ReadyLog(PhotoEnhancer &photos)
    {
        connect(&photos, &PhotoEnhancer::ready, this, [this](const QString &path) { paths.append(path); });
    }
    QStringList paths;
};

// Gives each test a temporary folder of its own, with photos usually under Documents and the cache
// under data/.photos. Enhancers made one after another in a test share that cache, which lets a
// test look at what an earlier one left behind.
class PhotoEnhancerTest : public ::testing::Test {
protected:
    QString path(const QString &relative) const { return QString::fromStdString(temp.path()) + "/" + relative; }
    QString cache() const { return path("data/.photos"); }

    std::unique_ptr<PhotoEnhancer> make(bool paused = false, const QString &machine = QString())
    {
        PhotoEnhancer::Platform platform;
        // The default points at a file that does not exist, so the panel is 1620 × 2160 whatever
        // machine runs the tests.
        platform.machineFile = machine.isEmpty() ? path("no-machine") : machine;
        platform.startPaused = paused;
        return std::make_unique<PhotoEnhancer>(cache(), platform);
    }

    TempDir temp;
};

TEST(PhotoPixels, EnhancementFormula)
{
    struct Case {
        QRgb in, out;
    } cases[] = {
        {qRgb(200, 100, 50), qRgb(206, 98, 44)},
        {qRgb(10, 200, 30), qRgb(1, 206, 23)},
        {qRgb(255, 0, 0), qRgb(255, 0, 0)},  // beyond the range on both sides: clamped
        {qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {qRgb(128, 128, 128), qRgb(128, 128, 128)},
        {qRgb(37, 37, 37), qRgb(37, 37, 37)},
        {qRgb(255, 255, 255), qRgb(255, 255, 255)},
    };
    // One fixture image holding every case, one pixel each.
    QImage fixture(int(std::size(cases)), 1, QImage::Format_RGB32);
    for (int i = 0; i < fixture.width(); ++i)
        fixture.setPixel(i, 0, cases[i].in);
    const QImage enhanced = photos::enhanceImage(fixture);
    ASSERT_EQ(enhanced.size(), fixture.size());
    EXPECT_EQ(enhanced.format(), QImage::Format_RGB32);
    for (int i = 0; i < fixture.width(); ++i) {
        const QColor got = enhanced.pixelColor(i, 0);
        EXPECT_EQ(got, QColor(cases[i].out)) << i << ": " << got.red() << "," << got.green() << "," << got.blue();
        EXPECT_EQ(got.alpha(), 255);
    }
}

TEST(PhotoPixels, Names)
{
    // 1620 × 267 / 229 is 1888.8 and 2160 × 267 / 229 is 2518.4, each rounded to the nearest
    // pixel.
    EXPECT_EQ(photos::panelBox(QSize(1620, 2160)), QSize(1889, 2518));
    EXPECT_EQ(photos::panelBox(QSize(954, 1696)), QSize(1112, 1977));
    // Only the final ".jpg" becomes "-t.jpg".
    EXPECT_EQ(photos::thumbPathOf("/a.jpg/b.jpg/0123.jpg"), "/a.jpg/b.jpg/0123-t.jpg");

    // In the first row a and b go ahead, c follows, and the old a is dropped as a duplicate. The
    // others cover empty and repeated requests, a waiting photo that moves to the front, and a
    // request for nothing.
    struct Queue {
        QStringList queue, wanted, after;
    } queues[] = {
        {{"c", "a"}, {"a", "b"}, {"a", "b", "c"}},
        {{}, {"a", "", "a", "b"}, {"a", "b"}},
        {{"a", "b", "c"}, {"c"}, {"c", "a", "b"}},
        {{"a"}, {}, {"a"}},
    };
    for (const Queue &q : queues)
        EXPECT_EQ(photos::queueAhead(q.queue, q.wanted), q.after) << q.queue.join(",").toStdString();
}

// Runs each photo through a fresh enhancer and cache and measures the files that come out. The
// rows cover both panels, a limit set by width or by height, a photo smaller than the boxes, and
// JPEGs that need no large copy because they already fit 2400 × 4800.
TEST_F(PhotoEnhancerTest, CopiesAndTheirSizes)
{
    struct Case {
        const char *name;
        QSize size;
        const char *format;
        bool chiappa;
        // The side that does not set the limit is cut down to whole pixels: 4000 × 3000 at width
        // 1889 is 1416.75 high and gives 1416, and 1000 × 4800 at height 2518 is 524.6 wide and
        // gives 524.
        QSize panel, thumb;
        std::optional<QSize> big;  // none: the photo is its own large copy
    } cases[] = {
        {"wide.jpg", {4000, 3000}, "JPG", false, {1889, 1416}, {480, 360}, QSize(2400, 1800)},
        {"move.jpg", {4000, 3000}, "JPG", true, {1112, 834}, {480, 360}, QSize(2400, 1800)},
        {"direct.JPEG", {2000, 1500}, "JPG", false, {1889, 1416}, {480, 360}, std::nullopt},
        {"tall.jpg", {1000, 4800}, "JPG", false, {524, 2518}, {100, 480}, std::nullopt},
        {"small.png", {300, 200}, "PNG", false, {300, 200}, {300, 200}, QSize(300, 200)},
        {"tallpng.png", {1200, 9000}, "PNG", false, {335, 2518}, {64, 480}, QSize(640, 4800)},
    };
    vesk::testing::writeFile(temp.file("machine"), "reMarkable Chiappa\n");
    for (const Case &c : cases) {
        const QString photo = path(QStringLiteral("Documents/") + c.name);
        writePhoto(photo, c.size, c.format);
        // The checks below list the whole folder, so a large copy left by an earlier row would
        // spoil the row that expects none. It is emptied before the enhancer starts, because the
        // enhancer puts its version file there.
        QDir(cache()).removeRecursively();
        auto enhancer = make(false, c.chiappa ? path("machine") : QString());
        EXPECT_EQ(enhancer->panelSize(), c.chiappa ? QSize(954, 1696) : QSize(1620, 2160));
        // Connected before enhance(), so the signal cannot come before there is anyone to receive
        // it.
        ReadyLog log(*enhancer);
        EXPECT_EQ(enhancer->thumb(photo), "");
        enhancer->enhance({photo});
        ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 1; })) << c.name;
        EXPECT_EQ(log.paths, QStringList{photo});
        EXPECT_EQ(sizeOf(enhancer->enhanced(photo)), c.panel) << c.name;
        EXPECT_EQ(sizeOf(enhancer->thumb(photo)), c.thumb) << c.name;
        EXPECT_TRUE(enhancer->thumb(photo).startsWith(cache() + "/")) << c.name;
        if (c.big) {
            EXPECT_EQ(sizeOf(enhancer->enhanced(photo, true)), *c.big) << c.name;
        } else {
            EXPECT_EQ(enhancer->enhanced(photo, true), photo) << c.name;
            EXPECT_EQ(QDir(cache()).entryList({"*-big.jpg"}), QStringList()) << c.name;
        }
        EXPECT_EQ(QDir(cache()).entryList({"*.part"}), QStringList()) << c.name;
    }
}

TEST_F(PhotoEnhancerTest, TransparencyBecomesWhite)
{
    const QString photo = path("Documents/clip.png");
    // At 200 × 100 the photo fits the panel box and is not scaled, so x = 40 lies in the
    // transparent half of the copy too and x = 160 in the coloured one.
    writePhoto(photo, QSize(200, 100), "PNG", true);
    auto enhancer = make();
    ReadyLog log(*enhancer);
    enhancer->enhance({photo});
    ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 1; }));
    const QImage copy(enhancer->enhanced(photo));
    ASSERT_EQ(copy.size(), QSize(200, 100));
    // JPEG leaves a little noise; the gradient side stays coloured.
    const QColor left = copy.pixelColor(40, 50), right = copy.pixelColor(160, 50);
    EXPECT_GE(std::min({left.red(), left.green(), left.blue()}), 250);
    // The gradient is 74 % of the way along at this point, with red near 82 and blue near 176, so
    // a gap of 40 leaves ample room for JPEG noise.
    EXPECT_GT(std::abs(right.red() - right.blue()), 40);
}

TEST_F(PhotoEnhancerTest, QueueTakesNewRequestsFirst)
{
    QStringList photo;
    for (const char *name : {"a.png", "b.png", "c.png", "done.png"}) {
        photo.append(path(QStringLiteral("Documents/") + name));
        writePhoto(photo.back(), QSize(64, 48), "PNG");
    }
    // These refer into the list, so nothing may be appended to photo after this line.
    const QString &a = photo[0], &b = photo[1], &c = photo[2], &done = photo[3];
    {
        // This enhancer makes the copies of done and ends with the block, so the next one finds
        // them in the cache at its start.
        auto first = make();
        ReadyLog log(*first);
        first->enhance({done});
        ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 1; }));
    }
    // Started paused, so the worker takes nothing and waiting() can be compared exactly.
    auto enhancer = make(true);
    enhancer->enhance({c, a});
    // The second request puts a and b ahead of c. The empty path and the repeated b are dropped,
    // and done is left out because its copies exist.
    enhancer->enhance({a, "", b, b, done});
    EXPECT_EQ(enhancer->waiting(), (QStringList{a, b, c}));

    // A missing large copy alone does not queue a photo; a missing thumbnail does.
    ASSERT_TRUE(QFile::remove(enhancer->enhanced(done, true)));
    enhancer->enhance({done});
    EXPECT_EQ(enhancer->waiting(), (QStringList{a, b, c}));
    ASSERT_TRUE(QFile::remove(enhancer->thumb(done)));
    enhancer->enhance({done});
    EXPECT_EQ(enhancer->waiting(), (QStringList{done, a, b, c}));

    // The log has to be listening before resume(), or the first photos could be finished
    // unrecorded.
    ReadyLog log(*enhancer);
    enhancer->resume();
    ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 4; }));
    EXPECT_EQ(log.paths, (QStringList{done, a, b, c}));
    EXPECT_NE(enhancer->thumb(done), "");
    // Only the thumbnail was made again.
    EXPECT_EQ(enhancer->enhanced(done, true), "");
}

TEST_F(PhotoEnhancerTest, UnreadablePhotosGiveNothing)
{
    const QString broken = path("Documents/broken.jpg");
    const QString good = path("Documents/good.png");
    vesk::testing::writeFile(broken.toStdString(), "not a picture");
    writePhoto(good, QSize(64, 48), "PNG");
    auto enhancer = make();
    ReadyLog log(*enhancer);
    // The good photo comes last on purpose: photos are taken in order, so its ready() shows that
    // the worker is past the other two and that they sent no signal.
    enhancer->enhance({broken, path("Documents/missing.jpg"), good});
    ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 1; }));
    EXPECT_EQ(log.paths, QStringList{good});
    EXPECT_EQ(enhancer->thumb(broken), "");
    EXPECT_EQ(enhancer->enhanced(broken), "");
    // "version", and the three copies of the good photo.
    EXPECT_EQ(QDir(cache()).entryList(QDir::Files).size(), 4);
}

TEST_F(PhotoEnhancerTest, NewModificationTimeNewName)
{
    const QString photo = path("Documents/p.png");
    writePhoto(photo, QSize(64, 48), "PNG");
    auto enhancer = make();
    ReadyLog log(*enhancer);
    enhancer->enhance({photo});
    ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 1; }));
    const QString before = enhancer->thumb(photo);
    ASSERT_NE(before, "");

    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The cache name counts whole seconds, so a full hour's shift is sure to change it. The
    // content and size stay the same, which leaves the time as the sole difference.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(enhancer->thumb(photo), "");
    enhancer->enhance({photo});
    ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 2; }));
    EXPECT_NE(enhancer->thumb(photo), "");
    EXPECT_NE(enhancer->thumb(photo), before);
    // Making the new copies does not remove those of the earlier modification time.
    EXPECT_TRUE(QFile::exists(before));
}

// The thumbnail's path is derived from the panel copy's full path. Changing the first ".jpg"
// found, and not the last, would lead into a folder "holiday-t.jpg" that does not exist.
TEST_F(PhotoEnhancerTest, CacheFolderNamedLikeAPhoto)
{
    const QString folder = path("holiday.jpg");
    const QString photo = folder + "/beach.png";
    writePhoto(photo, QSize(64, 48), "PNG");
    PhotoEnhancer::Platform platform;
    platform.machineFile = path("no-machine");
    // Built directly because make() always uses the usual cache folder.
    PhotoEnhancer enhancer(folder, platform);
    ReadyLog log(enhancer);
    enhancer.enhance({photo});
    ASSERT_TRUE(waitUntil([&] { return log.paths.size() == 1; }));
    EXPECT_TRUE(enhancer.thumb(photo).startsWith(folder + "/")) << enhancer.thumb(photo).toStdString();
    EXPECT_EQ(sizeOf(enhancer.thumb(photo)), QSize(64, 48));
}

TEST_F(PhotoEnhancerTest, VersionClearsAStaleCache)
{
    struct Case {
        const char *version;  // null: no version file
        bool cleared;
    } cases[] = {{"4\n", true}, {nullptr, true}, {"55\n", true}, {"5\n", false}, {" 5 \n", false}};
    for (const Case &c : cases) {
        QDir(cache()).removeRecursively();
        // The .jpg and .part files directly in the folder count as cache files; the text file and
        // the subfolder, even with a .jpg inside, must survive.
        for (const char *name : {"old.jpg", "old-t.jpg", "half.jpg.part", "keep.txt", "sub/inner.jpg"})
            vesk::testing::writeFile((cache() + "/" + name).toStdString(), "x");
        if (c.version)
            vesk::testing::writeFile((cache() + "/version").toStdString(), c.version);
        // The enhancer is destroyed at the end of this statement, so the folder is examined after
        // its worker has ended.
        make(true);
        const QStringList expected = c.cleared ? QStringList{"keep.txt", "sub", "version"}
                                               : QStringList{"half.jpg.part", "keep.txt", "old-t.jpg", "old.jpg", "sub", "version"};
        EXPECT_EQ(QDir(cache()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected)
            << (c.version ? c.version : "none");
        EXPECT_TRUE(QFile::exists(cache() + "/sub/inner.jpg"));
        if (c.cleared) {
            EXPECT_EQ(vesk::testing::readFile((cache() + "/version").toStdString()), "5\n");
        }
    }
}

TEST_F(PhotoEnhancerTest, EndsWhileBusy)
{
    QStringList queued;
    for (int i = 0; i < 4; ++i) {
        queued.append(path(QStringLiteral("Documents/big%1.jpg").arg(i)));
        writePhoto(queued.back(), QSize(3000, 2400), "JPG");
    }
    {
        auto enhancer = make();
        enhancer->enhance(queued);
        // Fewer than four waiting means that the worker has taken a photo. Leaving the block now
        // destroys the enhancer, and these large photos make it likely that the work is still
        // going on.
        ASSERT_TRUE(waitUntil([&] { return enhancer->waiting().size() < 4; }, 20000));
    }
    // The photo under way was finished: no part files, and every copy reads.
    EXPECT_EQ(QDir(cache()).entryList({"*.part"}), QStringList());
    for (const QString &name : QDir(cache()).entryList({"*.jpg"}))
        EXPECT_FALSE(QImage(cache() + "/" + name).isNull()) << name.toStdString();
    // Guards the loop above against passing on an empty folder: the photo that was taken must have
    // left its thumbnail.
    EXPECT_FALSE(QDir(cache()).entryList({"*-t.jpg"}).isEmpty());
}

}  // namespace
