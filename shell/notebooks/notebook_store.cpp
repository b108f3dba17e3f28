/*
 * Keeps each notebook as a folder directly under one root, with its metadata in notebook.json, its
 * pages under pages/ and a cover in thumb.png. Creating and duplicating first claim a new folder
 * named after the clock and then fill it; listing takes a folder for a notebook only once its
 * metadata reads as a non-empty object. Removing and duplicating act on a path from the caller
 * only after a textual check that it lies below the root.
 */
#include "shell/notebooks/notebook_store.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/notebook_page.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/png_file.h"

namespace {

constexpr int kMaxNameLength = 80;
constexpr int kCoverWidth = 300;
// Same-millisecond folders get a numbered suffix; this many are tried.
constexpr int kMaxFolderTries = 1000;

QString notebookFile(const QString &dir)
{
    return dir + QStringLiteral("/notebook.json");
}

// The trimmed name's first 80 characters, never splitting a surrogate pair.
QString cutName(const QString &name)
{
    // The limit counts UTF-16 units. Trimming comes first, so leading spaces do not use it up.
    QString cut = name.trimmed().left(kMaxNameLength);
    // 79 letters and an emoji make 81 units; the cut at 80 leaves half the emoji at the end, so 79
    // units remain.
    if (cut.size() == kMaxNameLength && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// The time that list sorts by: the stored number, or the folder's own time when "modified" is
// absent or not a number.
qint64 modifiedOf(const QJsonObject &object, const QFileInfo &folder)
{
    const QJsonValue modified = object.value(QStringLiteral("modified"));
    if (!modified.isDouble())
        return folder.lastModified().toMSecsSinceEpoch();
    // Kept inside 64 bits, so that no file can make the cast undefined.
    const double value = std::clamp(modified.toDouble(), -9.2e18, 9.2e18);
    return qint64(value);
}

}  // namespace

// Made absolute and clean once, because insideRoot compares paths as text against root_ followed
// by a slash.
NotebookStore::NotebookStore(const QString &root, std::function<qint64()> nowMs)
    : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath())), nowMs_(std::move(nowMs))
{
    // Calling an empty std::function throws, so the default set here lets the other methods call
    // nowMs_ unchecked.
    if (!nowMs_)
        nowMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QVariantList NotebookStore::list() const
{
    QList<QVariantMap> notebooks;
    const QFileInfoList folders = QDir(root_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        const QString dir = root_ + QLatin1Char('/') + folder.fileName();
        const QJsonObject object = notebook::readJson(notebookFile(dir));
        // A missing file, broken JSON and "{}" all read as an empty object, so such folders are
        // passed over.
        if (object.isEmpty())
            continue;
        const QString thumb = dir + QStringLiteral("/thumb.png");
        notebooks.append({{QStringLiteral("dir"), dir},
                          {QStringLiteral("name"), object.value(QStringLiteral("name")).toString()},
                          {QStringLiteral("pages"), object.value(QStringLiteral("pages")).toArray().size()},
                          {QStringLiteral("modifiedMs"), modifiedOf(object, folder)},
                          {QStringLiteral("thumb"), QFileInfo::exists(thumb) ? thumb : QString()}});
    }
    // Stable, so notebooks with equal times keep the name order in which QDir returned their
    // folders.
    std::stable_sort(notebooks.begin(), notebooks.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("modifiedMs")).toLongLong() > b.value(QStringLiteral("modifiedMs")).toLongLong();
    });
    QVariantList result;
    for (const QVariantMap &notebook : notebooks)
        result << notebook;
    return result;
}

QString NotebookStore::claimFolder() const
{
    if (!QDir().mkpath(root_))
        return QString();
    const QString base = QStringLiteral("nb-") + QString::number(nowMs_());
    // mkdir fails on a folder that exists, so a name is never shared with
    // another notebook made in the same millisecond.
    for (int attempt = 1; attempt <= kMaxFolderTries; ++attempt) {
        const QString name = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        const QString dir = root_ + QLatin1Char('/') + name;
        if (QDir(root_).mkdir(name))
            return dir;
        // The folder could not be made although its name is free, so the cause is something else,
        // such as missing permission, and further suffixes would not help.
        if (!QFileInfo::exists(dir))
            return QString();
    }
    return QString();
}

QString NotebookStore::create(const QString &name, const QString &paper, int w, int h, const QString &firstPicture)
{
    const QString dir = claimFolder();
    if (dir.isEmpty() || !QDir().mkpath(dir + QStringLiteral("/pages")))
        return QString();
    // Sizes outside the limits are adjusted, not refused: 100 x 9000 becomes 400 x 6000.
    w = std::clamp(w, 400, 4000);
    h = std::clamp(h, 400, 6000);

    notebook::NotebookPage page;
    notebook::addDefaultLayer(page, QSize(w, h), paper);
    page.layers[0].name = tr("Layer 1");
    if (!firstPicture.isEmpty()) {
        QImageReader reader(firstPicture);
        // Turns the picture as its orientation tag asks while reading, so the scale below is
        // worked out from the upright size.
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        if (!picture.isNull()) {
            notebook::PageOp op;
            op.kind = notebook::PageOp::Picture;
            op.n = page.seq++;
            op.image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Fits the page, in its top-left corner.
            const double scale = std::min(double(w) / picture.width(), double(h) / picture.height());
            // The smaller ratio wins: 4000 x 3000 on a 1400 x 2100 page gives min(0.35, 0.7) =
            // 0.35, so it covers 1400 x 1050. Small pictures are enlarged by the same rule.
            op.transform = QTransform::fromScale(scale, scale);
            op.asset = QStringLiteral("picture-first.png");
            // The picture goes into both the layer's image, which savePage stores as the cache,
            // and its ops, from which the layer can be rebuilt without that cache.
            notebook::drawOp(page.layers[0].image, op);
            page.layers[0].ops.append(op);
        }
    }
    notebook::savePage(page, dir, QStringLiteral("p1"));

    QString title = cutName(name);
    if (title.isEmpty())
        title = tr("Notebook");
    const QJsonObject metadata{{QStringLiteral("v"), 1},
                               {QStringLiteral("name"), title},
                               {QStringLiteral("w"), w},
                               {QStringLiteral("h"), h},
                               {QStringLiteral("paper"), paper},
                               {QStringLiteral("pages"), QJsonArray{QStringLiteral("p1")}},
                               {QStringLiteral("lastPage"), 0},
                               {QStringLiteral("modified"), nowMs_()}};
    // Written after the page, since this file is what makes list show the folder.
    if (!notebook::writeJson(notebookFile(dir), metadata))
        return QString();

    // The cover keeps the page's proportions: 1400 x 2100 gives 300 x 450.
    const QSize cover(kCoverWidth, int(std::lround(double(kCoverWidth) * h / w)));
    notebook::writePng(dir + QStringLiteral("/thumb.png"), notebook::renderPage(page, true, cover));
    return dir;
}

QString NotebookStore::create(const QString &name, const QString &paper, int w, int h)
{
    return create(name, paper, w, h, QString());
}

bool NotebookStore::rename(const QString &dir, const QString &name)
{
    QJsonObject metadata = notebook::readJson(notebookFile(dir));
    if (metadata.isEmpty())
        return false;
    const QString title = cutName(name);
    if (title.isEmpty())
        return false;
    // Only this key changes in the object just read, so unknown keys and "modified" survive a
    // rename.
    metadata.insert(QStringLiteral("name"), title);
    return notebook::writeJson(notebookFile(dir), metadata);
}

bool NotebookStore::insideRoot(const QString &dir) const
{
    // The slash at the end keeps out a sibling such as "rootx/nb-1", which also starts with the
    // root's text.
    const QString prefix = root_ + QLatin1Char('/');
    if (!dir.startsWith(prefix) || dir.size() <= prefix.size() || dir.contains(QLatin1String("..")))
        return false;
    // "root/." or "root//" pass the text test but name the root itself.
    const QString cleaned = QDir::cleanPath(dir);
    return cleaned.startsWith(prefix) && cleaned.size() > prefix.size();
}

bool NotebookStore::remove(const QString &dir)
{
    if (!insideRoot(dir))
        return false;
    return QDir(dir).removeRecursively();
}

QString NotebookStore::duplicate(const QString &dir)
{
    // Checked before claimFolder, so a refused path leaves no empty folder behind.
    if (!insideRoot(dir) || !QFileInfo(dir).isDir())
        return QString();
    const QString copy = claimFolder();
    if (copy.isEmpty())
        return QString();
    const QDir source(dir);
    // Hidden files and folders stay behind.
    QDirIterator files(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = copy + QLatin1Char('/') + source.relativeFilePath(from);
        // QFile::copy creates no folders, so the parent of each file, such as pages/, must exist
        // first.
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
    // Read from the copy, so the source stays as it is and its other keys carry over.
    QJsonObject metadata = notebook::readJson(notebookFile(copy));
    metadata.insert(QStringLiteral("name"), tr("%1 (copy)").arg(metadata.value(QStringLiteral("name")).toString()));
    metadata.insert(QStringLiteral("modified"), nowMs_());
    notebook::writeJson(notebookFile(copy), metadata);
    return copy;
}
