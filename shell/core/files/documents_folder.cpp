/*
 * Judges items by their canonical paths and then moves, renames or deletes them on disk. moveTo,
 * rename, remove and removeTree each run a containment test built on isBelow before touching
 * anything, and give up with an empty text or false at the first failed check. moveTo and rename
 * bring a document's hidden companions along only after the document itself has moved, so a failed
 * rename leaves them in place.
 */
#include "shell/core/files/documents_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shell/core/files/file_operations.h"

namespace files {

namespace {

// A document's hidden companions beside it: ".<name><suffix>".
constexpr const char *sideSuffixes[] = {".notes.json", ".reading.json"};

// "/d", "x.pdf" and ".notes.json" give "/d/.x.pdf.notes.json".
QString sideFile(const QString &folder, const QString &documentName, const char *suffix)
{
    return folder + QStringLiteral("/.") + documentName + QLatin1String(suffix);
}

// Renames the side files that exist; a name already taken keeps the old side
// file where it is. Failures are ignored: the document itself has moved.
void carrySideFiles(const QString &fromFolder, const QString &fromName, const QString &toFolder, const QString &toName)
{
    for (const char *suffix : sideSuffixes) {
        const QString from = sideFile(fromFolder, fromName, suffix);
        if (QFileInfo::exists(from))
            QFile::rename(from, sideFile(toFolder, toName, suffix));
    }
}

// A missing path has an empty canonical form. Without the emptiness test, a missing folder would
// leave the prefix "/", which every absolute path matches. The added slash keeps "Documents-other"
// from passing for "Documents".
bool isBelow(const QString &canonical, const QString &folderCanonical)
{
    return !canonical.isEmpty() && !folderCanonical.isEmpty() &&
           canonical.startsWith(folderCanonical + QLatin1Char('/'));
}

}  // namespace

bool isInsideDocuments(const QString &path, const QString &documents)
{
    return isBelow(QFileInfo(path).canonicalFilePath(), QFileInfo(documents).canonicalFilePath());
}

QString moveTo(const QString &path, const QString &folder, const QString &documents)
{
    if (!isInsideDocuments(path, documents))
        return {};
    const QString documentsCanonical = QFileInfo(documents).canonicalFilePath();
    const QFileInfo destination(folder);
    const QString target = destination.canonicalFilePath();
    if (target.isEmpty() || !destination.isDir())
        return {};
    // Unlike the moved item, the destination may be Documents itself.
    if (target != documentsCanonical && !target.startsWith(documentsCanonical + QLatin1Char('/')))
        return {};

    const QFileInfo item(path);
    const QString source = item.canonicalFilePath();
    const QString parent = item.absolutePath();
    // Without this, freeCandidate would find the item's own name taken and turn x.pdf into "x
    // (2).pdf".
    if (QDir::cleanPath(parent) == QDir::cleanPath(destination.absoluteFilePath()) ||
        QFileInfo(parent).canonicalFilePath() == target)
        return source;
    const bool isFolder = item.isDir();
    // The slash still lets "/d/f" move into "/d/f2".
    if (isFolder && (target == source || target.startsWith(source + QLatin1Char('/'))))
        return {};

    // If all numbers are taken, the candidate exists and QFile::rename refuses it.
    const QString candidate = freeCandidate(target, item.fileName(), !isFolder);
    // QFile::rename copies and deletes a file when a plain rename cannot
    // cross file systems; a folder has no such fallback.
    if (!QFile::rename(source, candidate))
        return {};
    if (!isFolder)
        carrySideFiles(parent, item.fileName(), target, QFileInfo(candidate).fileName());
    return candidate;
}

QString rename(const QString &path, const QString &newName, const QString &documents)
{
    const QString name = newName.trimmed();
    // Each of these would aim the target at some other folder; trimming first catches " .. " too.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") ||
        name.contains(QLatin1Char('/')))
        return {};
    if (!isInsideDocuments(path, documents))
        return {};
    const QFileInfo item(path);
    const QString target = item.absolutePath() + QLatin1Char('/') + name;
    if (QFileInfo::exists(target))
        return {};
    if (!QFile::rename(item.absoluteFilePath(), target))
        return {};
    // Without them the person's hand-written notes would no longer belong to
    // the document under its new name.
    if (!QFileInfo(target).isDir())
        carrySideFiles(item.absolutePath(), item.fileName(), item.absolutePath(), name);
    return target;
}

bool remove(const QString &path, const QString &dataDir)
{
    const QFileInfo item(path);
    const QString canonical = item.canonicalFilePath();
    if (!isBelow(canonical, QFileInfo(dataDir).canonicalFilePath()))
        return false;
    // rmdir refuses a folder that still has content.
    if (item.isDir())
        return QDir().rmdir(canonical);
    return QFile::remove(canonical);
}

bool removeTree(const QString &path, const QString &documents)
{
    if (!isInsideDocuments(path, documents))
        return false;
    const QFileInfo item(path);
    // isDir follows links, so the link test must come first or the linked folder would be emptied.
    if (item.isSymLink() || !item.isDir())
        return QFile::remove(item.absoluteFilePath());
    return QDir(item.canonicalFilePath()).removeRecursively();
}

}  // namespace files
