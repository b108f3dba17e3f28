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

void saveCache(PageLayer &layer, const QString &path, int index)
{
    const qint64 key = layer.image.cacheKey();
    if (layer.savedKey == key && layer.savedIndex == index && QFileInfo::exists(path)) {
        // Unchanged: only keep the cache inside the freshness window.
        touch(path);
        return;
    }
    if (writePng(path, layer.image, kCacheQuality)) {
        layer.savedKey = key;
        layer.savedIndex = index;
    }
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

    for (int i = 0; i < page.layers.size(); ++i) {
        PageLayer &layer = page.layers[i];
        for (const PageOp &op : std::as_const(layer.ops))
            writeMissingAsset(notebookDir, op);
        saveCache(layer, cachePath(notebookDir, pageId, i), i);
    }
    // Caches of layers that no longer exist; the first gap ends them.
    int stale = page.layers.size();
    while (QFile::remove(cachePath(notebookDir, pageId, stale)))
        ++stale;

    const QByteArray content = QJsonDocument(pageToJson(page)).toJson(QJsonDocument::Compact);
    return files::writeFileAtomically(pageFilePath(notebookDir, pageId), content);
}

}  // namespace notebook
