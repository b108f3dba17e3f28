// The file-kind icons through the image provider: colours probed at points of
// the design space, badge text, the cache and its bounds, and an icon sheet
// of every kind ("icons.png" in the test's scratch folder) for a person.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QPainter>

#include <cstdio>
#include <thread>
#include <vector>

#include "shell/documents/icon_painter.h"
#include "shell/documents/icon_provider.h"

namespace {

QString scratchFile(const char *name)
{
    // The variable names the folder; the system's temporary folder serves when it is unset. mkpath
    // creates missing parents too and succeeds when the folder is already there.
    const QString folder = qEnvironmentVariable("VESK_TEST_SCRATCH", QDir::tempPath());
    QDir().mkpath(folder);
    return folder + "/" + name;
}

QImage request(IconProvider &icons, const QString &id, QSize size = QSize(96, 80))
{
    QSize out;
    const QImage image = icons.requestImage(id, &out, size);
    // Compared with the image and not with the size asked for, since the provider may cap or
    // replace that size.
    EXPECT_EQ(out, image.size()) << id.toStdString();
    return image;
}

// The colour at a point of the 96 x 80 design space.
QColor at(const QImage &image, double x, double y)
{
    // Truncation picks the pixel that holds the point: 17.5 becomes column 17 at width 96 and 35
    // at width 192.
    return image.pixelColor(int(x * image.width() / 96.0), int(y * image.height() / 80.0));
}

// Pixels of a colour inside a design-space rectangle.
int countInside(const QImage &image, const QRectF &design, const QColor &colour)
{
    // Only exact matches count, so the blended pixels along smoothed edges are left out. For the
    // badge band on a 384 x 320 image the factor is 4, which gives rows 160 to 247.
    const double sx = image.width() / 96.0, sy = image.height() / 80.0;
    int found = 0;
    for (int y = int(design.top() * sy); y < int(design.bottom() * sy); ++y) {
        for (int x = int(design.left() * sx); x < int(design.right() * sx); ++x)
            found += image.pixelColor(x, y) == colour;
    }
    return found;
}

// Height in pixels of the rows holding a colour inside a design rectangle.
int inkHeight(const QImage &image, const QRectF &design, const QColor &colour)
{
    const double sx = image.width() / 96.0, sy = image.height() / 80.0;
    int top = -1, bottom = -1;
    for (int y = int(design.top() * sy); y < int(design.bottom() * sy); ++y) {
        for (int x = int(design.left() * sx); x < int(design.right() * sx); ++x) {
            if (image.pixelColor(x, y) == colour) {
                // The first matching row stays as top while bottom moves on, so rows 180 to 220
                // give 41, gaps included.
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// Set down again here because the painter keeps its colours to itself; a colour changed there must
// be changed here too.
const QColor black(0, 0, 0), white(255, 255, 255), yellow(255, 255, 0), red(224, 0, 0), orange(224, 108, 0),
    blue(0, 0, 255), green(0, 255, 0), cyan(0, 255, 255), purple(120, 0, 160), grey(90, 90, 90),
    clear(0, 0, 0, 0);
// Inside the badge band but left of the page sheet.
constexpr double bandX = 13, bandY = 51;
const QRectF band(10.8, 40, 74.4, 22);

// Each point must lie on a pixel that one colour covers fully, as blended pixels match nothing.
// The rule of the doc page at y 17.6 is 2 units thick and covers 16.6 to 18.6, so row 17 is solid
// black while rows 16 and 18 are mixed. The points at bandX tell a badge from none, as a page
// draws nothing else there.
TEST(IconProvider, ColoursAtDesignPoints)
{
    struct Probe {
        const char *id;
        QSize size;
        double x, y;
        QColor colour;
    } probes[] = {
        {"folder", {96, 80}, 60, 50, yellow},
        {"folder", {96, 80}, 70, 20, yellow},
        {"folder", {96, 80}, 1, 40, clear},
        {"image", {96, 80}, 72, 23, yellow},
        {"image", {96, 80}, 30, 62, green},
        {"image", {96, 80}, 70, 64, black},
        {"image", {96, 80}, 20, 20, cyan},
        {"audio", {96, 80}, 35, 40, blue},
        {"audio", {96, 80}, 67, 40, red},
        {"video", {96, 80}, 20, 40, black},
        {"video", {96, 80}, 17.5, 16, white},
        {"video", {96, 80}, 45, 40, red},
        {"book", {96, 80}, 40, 50, blue},
        {"book", {96, 80}, 40, 22, yellow},
        {"book", {96, 80}, 58, 75, red},
        {"archive", {96, 80}, 25, 45, orange},
        {"archive", {96, 80}, 48, 60, yellow},
        {"pdf", {96, 80}, bandX, bandY, red},
        {"pdf/A4", {96, 80}, 30, 15, white},
        {"doc/DOC", {96, 80}, bandX, bandY, blue},
        {"doc/DOC", {96, 80}, 48, 17.6, black},
        {"sheet/XLS", {96, 80}, bandX, bandY, green},
        {"sheet/XLS", {96, 80}, 30, 24, green},
        {"slides/PPT", {96, 80}, bandX, bandY, orange},
        {"slides/PPT", {96, 80}, 30, 30, orange},
        {"code/js", {96, 80}, bandX, bandY, purple},
        {"code/", {96, 80}, bandX, bandY, clear},
        {"text", {96, 80}, bandX, bandY, clear},
        {"text/ignored", {96, 80}, 48, 42, black},
        {"PDF/x", {96, 80}, bandX, bandY, grey},
        {"zip", {96, 80}, 48, 42.6, black},
        {"zip", {96, 80}, bandX, bandY, clear},
        // Other aspect ratios stretch the drawing.
        {"folder", {192, 80}, 60, 50, yellow},
        {"video", {192, 80}, 17.5, 16, white},
        {"pdf", {300, 250}, bandX, bandY, red},
    };
    IconProvider icons;
    for (const Probe &p : probes) {
        const QImage image = request(icons, QString::fromLatin1(p.id), p.size);
        ASSERT_EQ(image.size(), p.size) << p.id;
        EXPECT_EQ(at(image, p.x, p.y), p.colour) << p.id << " at " << p.x << "," << p.y << " of " << p.size.width();
    }
}

// Counts pixels of the expected text colour inside the band. The band hides the white sheet and
// its black outline, so what is found there comes from the label; the unlabelled doc shows that a
// bare band has none.
TEST(IconProvider, BadgeTextContrastsWithItsBand)
{
    struct Case {
        const char *id;
        QColor text;
        bool hasText;
    } cases[] = {
        {"pdf", white, true},       // "PDF" when unlabelled
        {"pdf/A4", white, true},
        {"sheet/XLS", black, true},  // the one light badge
        {"doc/DOC", white, true},
        {"weird/TXT", white, true},
        {"doc", white, false},
    };
    IconProvider icons;
    for (const Case &c : cases) {
        const QImage image = request(icons, QString::fromLatin1(c.id), QSize(384, 320));
        const int inked = countInside(image, band, c.text);
        EXPECT_EQ(inked > 40, c.hasText) << c.id << ": " << inked;
    }
}

TEST(IconProvider, BadgeLabelsAndTheirType)
{
    IconProvider icons;
    // An unlabelled PDF is labelled "PDF".
    EXPECT_EQ(request(icons, "pdf"), request(icons, "pdf/PDF"));
    EXPECT_NE(request(icons, "pdf"), request(icons, "pdf/A4"));
    // Short labels in larger type than labels of four characters or more.
    const QSize big(384, 320);
    // The two types are 64 and 56 pixels at this size, and the margin of 3 below keeps a rounding
    // difference from passing as larger type.
    const int shortLabel = inkHeight(request(icons, "pdf/A4", big), band, white);
    const int longLabel = inkHeight(request(icons, "pdf/NOTES", big), band, white);
    EXPECT_GT(shortLabel, longLabel + 3) << shortLabel << " vs " << longLabel;
    // "</>" in purple with or without a badge.
    EXPECT_GT(countInside(request(icons, "code/", big), QRectF(16.8, 24, 62.4, 16), purple), 100);
}

TEST(IconProvider, LabelsIgnoredByPictureKinds)
{
    IconProvider icons;
    for (const char *kind : {"folder", "image", "audio", "video", "book", "archive", "text"}) {
        const QString id = QString::fromLatin1(kind);
        // The ids differ, so both images are painted and compared by pixels. The second slash
        // stays in the label.
        EXPECT_EQ(request(icons, id), request(icons, id + "/anything/else")) << kind;
    }
    // Kinds are case-sensitive: an upper-case kind is an unlisted one.
    EXPECT_NE(request(icons, "PDF/x"), request(icons, "pdf/x"));
}

TEST(IconProvider, SizesAndCache)
{
    IconProvider icons;
    // A default QSize is -1 x -1. One side of zero or less discards both, which is why 0 x 50
    // gives 96 x 80, whereas the cap works on each side alone.
    struct Case {
        QSize requested;
        QSize painted;
    } cases[] = {
        {{}, {96, 80}},
        {{0, 50}, {96, 80}},
        {{-4, -4}, {96, 80}},
        {{48, 40}, {48, 40}},
        {{5000, 80}, {IconProvider::maxSide, 80}},
        {{100000, 100000}, {IconProvider::maxSide, IconProvider::maxSide}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(request(icons, "pdf/A4", c.requested).size(), c.painted) << c.requested.width();

    // The same request is served from the cache; another size is painted anew.
    const qint64 first = request(icons, "folder", QSize(48, 40)).cacheKey();
    // Copies of one QImage share a cache key and a newly painted one gets its own, so equal keys
    // prove that nothing was painted again.
    EXPECT_EQ(request(icons, "folder", QSize(48, 40)).cacheKey(), first);
    EXPECT_NE(request(icons, "folder", QSize(40, 48)).cacheKey(), first);
    // Requests beyond the cap share the capped icon.
    EXPECT_EQ(request(icons, "doc", QSize(3000, 3000)).cacheKey(), request(icons, "doc", QSize(9000, 4000)).cacheKey());
}

TEST(IconProvider, CacheIsBounded)
{
    // Cost is counted in bytes, four to a pixel, so 30720 for an icon and room for exactly two.
    const qsizetype oneIcon = 96 * 80 * 4;
    IconProvider icons(2 * oneIcon);
    const qint64 first = request(icons, "pdf").cacheKey();
    EXPECT_EQ(request(icons, "pdf").cacheKey(), first);
    request(icons, "doc");
    // The third icon exceeds the limit, and pdf goes, as the one used least recently.
    request(icons, "sheet");
    // The oldest icon made way and is painted again.
    EXPECT_NE(request(icons, "pdf").cacheKey(), first);
    // An icon larger than the whole cache is still answered.
    EXPECT_EQ(request(icons, "folder", QSize(400, 400)).size(), QSize(400, 400));
}

TEST(IconProvider, ConcurrentRequestsPaintOnce)
{
    IconProvider icons;
    // Sized before the threads start: each writes to its own element, and a vector that grew would
    // move them.
    std::vector<qint64> keys(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&icons, &keys, i] { keys[i] = request(icons, "slides/KEY", QSize(200, 160)).cacheKey(); });
    for (std::thread &t : threads)
        t.join();
    // Two threads that both missed the cache would have painted two images with different keys.
    for (const qint64 key : keys)
        EXPECT_EQ(key, keys[0]);
}

// Checks the icon sizes and that the file is written; how the icons look is left to the eye.
TEST(IconProvider, SheetOfEveryKind)
{
    const QStringList ids = {"folder", "image", "audio", "video", "book", "archive",
                             "pdf", "pdf/A4", "pdf/NOTES", "doc/DOC", "sheet/XLS", "slides/PPT",
                             "text", "code/", "code/JS", "zip", "weird/EXE", "PDF/x"};
    const QSize cell(192, 160);
    const int columns = 6, caption = 36, gap = 16;
    // Rounds up: 18 ids in 6 columns give (18 + 5) / 6 = 3 rows.
    const int rows = int((ids.size() + columns - 1) / columns);
    QImage sheet(columns * (cell.width() + gap) + gap, rows * (cell.height() + caption + gap) + gap,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(220, 220, 220));
    QPainter out(&sheet);
    out.setFont(QFont("DejaVu Sans", 14));
    IconProvider icons;
    for (int i = 0; i < ids.size(); ++i) {
        // Cells fill row by row: entry 7 lands in column 1 of row 1, at (16 + 208, 16 + 212) =
        // (224, 228).
        const QPoint corner(gap + (i % columns) * (cell.width() + gap), gap + (i / columns) * (cell.height() + caption + gap));
        const QImage icon = request(icons, ids[i], cell);
        ASSERT_EQ(icon.size(), cell);
        out.drawImage(corner, icon);
        out.setPen(Qt::black);
        out.drawText(QRect(corner + QPoint(0, cell.height()), QSize(cell.width(), caption)), Qt::AlignCenter, ids[i]);
    }
    out.end();
    const QString file = scratchFile("icons.png");
    ASSERT_TRUE(sheet.save(file));
    std::printf("icon sheet: %s\n", qPrintable(file));
}

}  // namespace
