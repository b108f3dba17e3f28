#include "shell/core/files/page_text_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

#include "common/atomic_file.h"
#include "shell/documents/pdf_document.h"

namespace filesearch {

namespace {

QMutex sourceLock;
PageTextSource replacementSource;

// Serialises the making of cache files, so concurrent searches of one PDF
// ask the engine once.
QMutex cacheLock;

std::optional<QStringList> readCacheFile(const QString &cacheFile)
{
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &page : QJsonDocument::fromJson(file.readAll()).array())
        texts.append(page.toString());
    return texts;
}

QByteArray toJson(const QStringList &texts)
{
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

}  // namespace

QStringList pdfPageTexts(const QString &path, int pageLimit)
{
    PageTextSource source;
    {
        QMutexLocker locker(&sourceLock);
        source = replacementSource;
    }
    return source ? source(path, pageLimit) : PdfDocument::pageTexts(path, pageLimit);
}

void setPageTextSource(PageTextSource source)
{
    QMutexLocker locker(&sourceLock);
    replacementSource = std::move(source);
}

QString pageTextCacheName(const QString &path, qint64 size, qint64 modifiedMs)
{
    const QString key = path + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(modifiedMs);
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".json");
}

QStringList cachedPageTexts(const QString &path, const QString &cacheDir)
{
    const QFileInfo pdf(path);
    const QString cacheFile =
        cacheDir + QLatin1Char('/') + pageTextCacheName(path, pdf.size(), pdf.lastModified().toMSecsSinceEpoch());
    if (auto texts = readCacheFile(cacheFile))
        return *texts;

    QMutexLocker locker(&cacheLock);
    if (auto texts = readCacheFile(cacheFile))
        return *texts;
    const QStringList texts = pdfPageTexts(path, pageTextLimit);
    QDir().mkpath(cacheDir);
    // Through a ".tmp" sibling: a torn cache file would read as "no text"
    // and hide the PDF from search until it changes. A failed write only
    // costs a second extraction next time.
    files::writeFileAtomically(cacheFile, toJson(texts));
    return texts;
}

}  // namespace filesearch
