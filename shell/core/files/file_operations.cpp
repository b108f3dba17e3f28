#include "shell/core/files/file_operations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>

#include "common/atomic_file.h"
#include "shell/core/files/natural_order.h"

namespace files {

namespace {

QVariantMap listingEntry(const QFileInfo &info)
{
    return {
        {QStringLiteral("name"), info.fileName()},
        {QStringLiteral("path"), info.absoluteFilePath()},
        {QStringLiteral("dir"), info.isDir()},
        {QStringLiteral("size"), qint64(info.size())},
        {QStringLiteral("suffix"), info.suffix().toLower()},
        {QStringLiteral("modifiedMs"), info.lastModified().toMSecsSinceEpoch()},
    };
}

// The text after the last ".", empty when there is none.
QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The name up to its last ".", the whole name when there is none.
QString baseOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Music files often arrive as "07-Title.mp3"; the track number is dropped.
QString withoutTrackNumber(const QString &name)
{
    if (name.size() > 3 && name[0].isDigit() && name[1].isDigit() && name[2] == QLatin1Char('-'))
        return name.mid(3);
    return name;
}

}  // namespace

QVariantList listDir(const QString &path)
{
    QFileInfoList infos = QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Names come from the disk and natural order is not a strict weak order
    // for every mix of digit scripts; a merge sort stays within bounds anyway.
    std::stable_sort(infos.begin(), infos.end(), [](const QFileInfo &left, const QFileInfo &right) {
        if (left.isDir() != right.isDir())
            return left.isDir();
        return naturalLess(left.fileName(), right.fileName());
    });
    QVariantList entries;
    for (const QFileInfo &info : infos) {
        if (!info.fileName().startsWith(QLatin1Char('.')))
            entries.append(listingEntry(info));
    }
    return entries;
}

QString parentDir(const QString &path)
{
    QDir folder(path);
    folder.cdUp();
    return folder.absolutePath();
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool ensureDir(const QString &path)
{
    return !path.isEmpty() && QDir().mkpath(path) && QFileInfo(path).isDir();
}

int countEntries(const QString &path)
{
    int count = 0;
    QDirIterator walk(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        ++count;
    }
    return count;
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool writeText(const QString &path, const QString &text)
{
    return writeFileAtomically(path, text.toUtf8());
}

QString newFilePath(const QString &folder, const QString &prefix, const QString &ext, const QDateTime &now)
{
    QDir().mkpath(folder);
    const QString name = prefix + QLatin1Char('-') + now.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
                         QLatin1Char('.') + ext;
    return QDir(folder).filePath(name);
}

bool copyFile(const QString &from, const QString &to)
{
    const QFileInfo target(to);
    QDir().mkpath(target.absolutePath());
    // Copying a file onto itself (or onto a link to it) would first destroy it.
    const QString source = QFileInfo(from).canonicalFilePath();
    if (source.isEmpty() || source == target.canonicalFilePath())
        return false;
    const QString temporary = temporarySibling(to);
    QFile::remove(temporary);
    if (!QFile::copy(from, temporary)) {
        QFile::remove(temporary);
        return false;
    }
    return replaceWith(temporary, to);
}

QString freeCandidate(const QString &folder, const QString &name, bool keepSuffix)
{
    const QString base = keepSuffix ? baseOf(name) : name;
    const QString suffix = keepSuffix ? suffixOf(name) : QString();
    QString candidate = folder + QLatin1Char('/') + name;
    for (int n = 2; QFileInfo::exists(candidate) && n != 1000; ++n) {
        candidate = folder + QLatin1Char('/') + base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
    }
    return candidate;
}

QString copyInto(const QString &file, const QString &folder)
{
    if (!QFileInfo(file).isFile() || !ensureDir(folder))
        return {};
    const QString name = withoutTrackNumber(QFileInfo(file).fileName());
    const QString candidate = freeCandidate(folder, name, true);
    // QFile::copy never overwrites, so a name still taken after 999 fails here.
    return QFile::copy(file, candidate) ? candidate : QString();
}

}  // namespace files
