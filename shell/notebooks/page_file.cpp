#include "shell/notebooks/page_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>

#include "common/atomic_file.h"
#include "shell/notebooks/page_json.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/png_file.h"

namespace notebook {

namespace {

// A cache written just before its page file may carry an older time stamp.
constexpr qint64 kCacheSlackMs = 5000;
constexpr int kCacheQuality = 80;

QString pageFilePath(const QString &notebookDir, const QString &pageId)
{
    return notebookDir + QStringLiteral("/pages/") + pageId + QStringLiteral(".json");
}

QString cacheFolder(const QString &notebookDir, const QString &pageId)
{
    return notebookDir + QStringLiteral("/pages/") + pageId;
}

QString cachePath(const QString &notebookDir, const QString &pageId, int index)
{
    return cacheFolder(notebookDir, pageId) + QStringLiteral("/L") + QString::number(index) + QStringLiteral(".png");
}

// A cache of a save in progress waits here until its page file is in place:
// a save cut short in between must leave the previous page with the caches
// that belong to it, never with a picture of another layer or another time.
QString stagedCachePath(const QString &notebookDir, const QString &pageId, int index)
{
    return cachePath(notebookDir, pageId, index) + QStringLiteral(".new");
}

// A staged cache found at load time belongs to a save that was cut short: if
// its page file went in after it, it is that page's cache and takes its
// place; otherwise the page is the previous one and it is dropped.
void settleStagedCache(const QString &notebookDir, const QString &pageId, int index, const QDateTime &pageTime)
{
    const QString staged = stagedCachePath(notebookDir, pageId, index);
    const QFileInfo info(staged);
    if (!info.exists())
        return;
    if (info.lastModified() <= pageTime)
        files::replaceWith(staged, cachePath(notebookDir, pageId, index));
    else
        QFile::remove(staged);
}

// Asset names come from page files: only a single plain file name may reach
// the file system, or a crafted name could read or write outside the
// notebook.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString assetPath(const QString &notebookDir, const QString &asset)
{
    return notebookDir + QStringLiteral("/assets/") + asset;
}

QImage readImage(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

void loadAsset(const QString &notebookDir, PageOp &op)
{
    if (!isPlainFileName(op.asset))
        return;  // kept as a missing asset: draws nothing, saved unchanged
    const QImage image = readImage(assetPath(notebookDir, op.asset));
    if (image.isNull())
        return;
    op.image = op.kind == PageOp::Fill ? image.convertToFormat(QImage::Format_Alpha8)
                                       : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The cache of a layer, when it may stand in for replaying the layer's ops.
QImage freshCache(const QString &path, QSize pageSize, const QDateTime &pageTime)
{
    const QFileInfo info(path);
    if (!info.exists() || info.lastModified().toMSecsSinceEpoch() < pageTime.toMSecsSinceEpoch() - kCacheSlackMs)
        return QImage();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Probe the size first: a cache of another size is not decoded at all.
    if (reader.size() != pageSize)
        return QImage();
    const QImage image = reader.read();
    if (image.size() != pageSize)
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A fill's mask travels as the alpha channel of a black RGBA picture.
QImage maskAsPicture(const QImage &mask)
{
    const QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
    QImage picture(alpha.size(), QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *from = alpha.constScanLine(y);
        auto *to = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x)
            to[x] = qRgba(0, 0, 0, from[x]);
    }
    return picture;
}

// Assets are written once, when missing, and never replaced: several ops
// (and duplicated pages) may name the same file.
void writeMissingAsset(const QString &notebookDir, const PageOp &op)
{
    if ((op.kind != PageOp::Fill && op.kind != PageOp::Picture) || op.image.isNull() || !isPlainFileName(op.asset))
        return;
    const QString path = assetPath(notebookDir, op.asset);
    if (QFileInfo::exists(path))
        return;
    writePng(path, op.kind == PageOp::Fill ? maskAsPicture(op.image) : op.image);
}

void touch(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}

// Stages the cache of a changed layer and returns whether it did; an
// unchanged one is only touched, to stay inside the freshness window.
bool stageCache(const PageLayer &layer, const QString &notebookDir, const QString &pageId, int index)
{
    const QString staged = stagedCachePath(notebookDir, pageId, index);
    if (layer.savedKey == layer.image.cacheKey() && layer.savedIndex == index
        && QFileInfo::exists(cachePath(notebookDir, pageId, index))) {
        QFile::remove(staged);
        touch(cachePath(notebookDir, pageId, index));
        return false;
    }
    return writePng(staged, layer.image, kCacheQuality);
}

}  // namespace

bool loadPage(NotebookPage &page, const QString &notebookDir, const QString &pageId, QString *error)
{
    const QString path = pageFilePath(notebookDir, pageId);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = pageOpenFailedMessage();
        return false;
    }
    const QByteArray content = file.readAll();
    const QDateTime pageTime = QFileInfo(file).lastModified();
    file.close();
    if (!pageFromJson(content, page, error))
        return false;

    for (int i = 0; i < page.layers.size(); ++i) {
        PageLayer &layer = page.layers[i];
        for (PageOp &op : layer.ops)
            if (op.kind == PageOp::Fill || op.kind == PageOp::Picture)
                loadAsset(notebookDir, op);
        settleStagedCache(notebookDir, pageId, i, pageTime);
        const QImage cache = freshCache(cachePath(notebookDir, pageId, i), page.size, pageTime);
        if (cache.isNull()) {
            rebuildLayer(page, i);
            continue;
        }
        layer.image = cache;
        layer.savedKey = layer.image.cacheKey();
        layer.savedIndex = i;
    }
    if (page.layers.isEmpty())
        addDefaultLayer(page, page.size, page.paper);
    return true;
}

bool savePage(NotebookPage &page, const QString &notebookDir, const QString &pageId)
{
    QDir().mkpath(cacheFolder(notebookDir, pageId));
    QDir().mkpath(notebookDir + QStringLiteral("/assets"));

    QList<int> staged;
    for (int i = 0; i < page.layers.size(); ++i) {
        const PageLayer &layer = page.layers[i];
        for (const PageOp &op : layer.ops)
            writeMissingAsset(notebookDir, op);
        if (stageCache(layer, notebookDir, pageId, i))
            staged.append(i);
    }
    // Caches of layers that no longer exist; the first gap ends them.
    int stale = page.layers.size();
    while (QFile::remove(cachePath(notebookDir, pageId, stale)))
        ++stale;

    const QByteArray content = QJsonDocument(pageToJson(page)).toJson(QJsonDocument::Compact);
    if (!files::writeFileAtomically(pageFilePath(notebookDir, pageId), content)) {
        for (int i : std::as_const(staged))
            QFile::remove(stagedCachePath(notebookDir, pageId, i));
        return false;
    }
    for (int i : std::as_const(staged)) {
        const QString cache = cachePath(notebookDir, pageId, i);
        if (files::replaceWith(stagedCachePath(notebookDir, pageId, i), cache)) {
            page.layers[i].savedKey = page.layers[i].image.cacheKey();
            page.layers[i].savedIndex = i;
        } else {
            // The previous cache no longer fits the page: rebuilt at the next load.
            QFile::remove(cache);
        }
    }
    return true;
}

}  // namespace notebook
