/*
 * Keeps an in-memory index of the .metadata files in a store folder and answers folder listings
 * and ancestor paths from it. list and trail go through scanIndex first, so callers need no scan
 * of their own. exportFile adds a new item as a group of files sharing one fresh id, then drops
 * the scan time so that the next listing reads the disk again. The clock and the ids come from
 * seams_, whose gaps the constructor fills.
 */
#include "shell/documents/rm_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include "common/atomic_file.h"
#include "shell/core/system/system_platform.h"

namespace {

constexpr qint64 kRescanMs = 3000;
constexpr int kTrailLimit = 50;

QString storeFromEnvironment()
{
    const QString configured = qEnvironmentVariable("VESK_XOCHITL_DIR");
    return configured.isEmpty() ? QStringLiteral("/home/root/.local/share/remarkable/xochitl") : configured;
}

// The id becomes part of file names, so the braces that QUuid adds by default are left off.
QString randomId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QVariantMap failure(const QString &sentence)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), sentence}};
}

}  // namespace

RmLibrary::RmLibrary(QObject *parent)
    : RmLibrary(storeFromEnvironment(), Seams{}, parent)
{
}

RmLibrary::RmLibrary(const QString &root, Seams seams, QObject *parent)
    : QObject(parent), root_(root), seams_(std::move(seams))
{
    // Calling an empty std::function throws, so the gaps are filled here, before any method can
    // use them.
    if (!seams_.now)
        seams_.now = Seams{}.now;
    if (!seams_.newId)
        seams_.newId = randomId;
    if (!seams_.writeFile)
        seams_.writeFile = files::writeFileAtomically;
    if (seams_.dataDir.isEmpty())
        seams_.dataDir = dataDirOf(qEnvironmentVariable("VESK_ROOT", QStringLiteral("/opt/vesk")));
}

bool RmLibrary::available() const
{
    return QFileInfo(root_).isDir();
}

QString RmLibrary::storePath(const QString &id, const QString &suffix) const
{
    return root_ + QLatin1Char('/') + id + suffix;
}

void RmLibrary::scanIndex()
{
    const QDateTime now = seams_.now();
    // An invalid time means that nothing was scanned yet or that an export has just dropped it;
    // both force a scan.
    if (lastScan_.isValid()) {
        // A clock set back counts as stale rather than freezing the index.
        const qint64 since = lastScan_.msecsTo(now);
        if (since >= 0 && since < kRescanMs)
            return;
    }
    index_.clear();
    const QStringList files = QDir(root_).entryList({QStringLiteral("*.metadata")}, QDir::Files);
    for (const QString &file : files) {
        const QJsonObject metadata = rmstore::readObject(root_ + QLatin1Char('/') + file);
        if (rmstore::isDeleted(metadata))
            continue;
        // ".metadata" has 9 characters, so "f-projects.metadata" gives "f-projects".
        const QString id = file.chopped(9);
        const QJsonObject content = rmstore::isFolder(metadata)
            ? QJsonObject()
            : rmstore::readObject(storePath(id, QStringLiteral(".content")));
        index_.insert(id, rmstore::entryFrom(id, metadata, content));
    }
    lastScan_ = now;
}

QVariantList RmLibrary::list(const QString &parent)
{
    scanIndex();
    // Counted over the whole index, because a listed folder's children have that folder as parent
    // and not the one being listed.
    QHash<QString, int> counts;
    // The pointers lead into index_, so nothing may change it until the items are built.
    std::vector<const RmEntry *> inside;
    for (const RmEntry &entry : std::as_const(index_)) {
        ++counts[entry.parent];
        if (entry.parent == parent)
            inside.push_back(&entry);
    }
    std::sort(inside.begin(), inside.end(), [](const RmEntry *a, const RmEntry *b) {
        const bool aFolder = a->kind == QLatin1String("folder");
        const bool bFolder = b->kind == QLatin1String("folder");
        if (aFolder != bFolder)
            return aFolder;
        return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    });
    QVariantList items;
    items.reserve(qsizetype(inside.size()));
    for (const RmEntry *entry : inside) {
        items.append(QVariantMap{
            {QStringLiteral("id"), entry->id},
            {QStringLiteral("name"), entry->name},
            {QStringLiteral("kind"), entry->kind},
            {QStringLiteral("pages"), entry->pages},
            {QStringLiteral("count"), counts.value(entry->id)},
            {QStringLiteral("modifiedMs"), entry->modified},
        });
    }
    return items;
}

// Climbs from the item through its parents, putting each in front, so the topmost comes first. A
// parent that isn't in the index ends the climb but keeps what was found below it.
QVariantList RmLibrary::trail(const QString &id)
{
    scanIndex();
    QVariantList chain;
    QString current = id;
    // The bound also ends a loop of parents.
    while (!current.isEmpty() && chain.size() < kTrailLimit) {
        const auto found = index_.constFind(current);
        if (found == index_.constEnd())
            break;
        chain.prepend(QVariantMap{{QStringLiteral("id"), found->id}, {QStringLiteral("name"), found->name}});
        current = found->parent;
    }
    return chain;
}

QVariantMap RmLibrary::exportFile(const QString &path, const QString &parent, const QString &name)
{
    // The lower-case suffix also names the copy, so "Scan.PDF" is stored as id.pdf.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("epub"))
        return failure(QStringLiteral("Only PDFs and EPUBs can go to reMarkable."));
    if (!available())
        return failure(QStringLiteral("reMarkable's library wasn't found on this tablet."));

    const QString id = seams_.newId();
    if (!QFile::copy(path, storePath(id, QLatin1Char('.') + suffix)))
        return failure(QStringLiteral("The file couldn't be copied (is the tablet full?)."));

    const QString now = QString::number(seams_.now().toMSecsSinceEpoch());
    // .metadata goes last because scanIndex finds items by it: a half-written export isn't listed.
    // The first failed write skips the rest.
    const bool written = writeFileAtomic(storePath(id, QStringLiteral(".content")), rmstore::exportContent(suffix))
        && writeFileAtomic(storePath(id, QStringLiteral(".pagedata")), QByteArray())
        && writeFileAtomic(storePath(id, QStringLiteral(".metadata")), rmstore::exportMetadata(parent, name, now));
    if (!written) {
        // Removing a file that was never written just returns false, so the full list serves
        // whichever step failed.
        for (const char *left : {".content", ".pagedata", ".metadata", ".pdf", ".epub"})
            QFile::remove(storePath(id, QLatin1String(left)));
        return failure(QStringLiteral("reMarkable's library couldn't be written to."));
    }
    lastScan_ = QDateTime();
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), id}};
}

// Goes straight to the atomic writer and not through seams_.writeFile, so replacing that seam
// leaves exportFile unchanged.
bool RmLibrary::writeFileAtomic(const QString &path, const QByteArray &bytes)
{
    return files::writeFileAtomically(path, bytes);
}
