/*
 * Maps a page id to its JSON file, cache folder and thumbnail, and creates ids, removes page files
 * and copies folders on that basis. The path builders join strings without checking the id, so
 * removal tests it before building any path.
 */
#include "shell/notebooks/notebook_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace notebook {

bool isSafePageId(const QString &id)
{
    // The backslash is refused on every platform, though only Windows treats it as a separator.
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(QLatin1Char('/'))
           && !id.contains(QLatin1Char('\\')) && !id.contains(QChar(0));
}

QString pageFilePath(const QString &notebookDir, const QString &id)
{
    return notebookDir + QStringLiteral("/pages/") + id + QStringLiteral(".json");
}

QString pageCacheFolder(const QString &notebookDir, const QString &id)
{
    return notebookDir + QStringLiteral("/pages/") + id;
}

QString pageThumbPath(const QString &notebookDir, const QString &id)
{
    return notebookDir + QStringLiteral("/thumbs/") + id + QStringLiteral(".png");
}

QString newPageId(const QStringList &ids, const QString &notebookDir)
{
    // With only p7 in use the count starts at p2; gaps below the starting number are not searched.
    for (qsizetype n = ids.size() + 1;; ++n) {
        const QString id = QStringLiteral("p") + QString::number(n);
        if (!ids.contains(id) && !QFileInfo::exists(pageFilePath(notebookDir, id)))
            return id;
    }
}

void removePageFiles(const QString &notebookDir, const QString &id)
{
    if (!isSafePageId(id))
        return;
    QFile::remove(pageFilePath(notebookDir, id));
    QDir(pageCacheFolder(notebookDir, id)).removeRecursively();
    QFile::remove(pageThumbPath(notebookDir, id));
}

bool copyDirectory(const QString &from, const QString &to)
{
    bool copied = QDir().mkpath(to);
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            // The recursive call stands before && so that it still runs after an earlier failure;
            // the result only remembers that something failed.
            copied = copyDirectory(entry.filePath(), target) && copied;
            continue;
        }
        // QFile::copy does not overwrite, so an existing target has to go first.
        QFile::remove(target);
        copied = QFile::copy(entry.filePath(), target) && copied;
    }
    return copied;
}

}  // namespace notebook
