/*
 * Turns small text files into strings and numbers and lists folders, in pieces that callers chain:
 * read a file, then parse its text. A failed read gives a null string, which the number parsers
 * refuse just as they refuse text that is no number, so one check of the optional covers both.
 * Nothing is cached; each call asks the file system again.
 */
#include "shell/services/power_files.h"

#include <QDir>
#include <QFile>

#include "shell/core/files/small_file.h"

namespace powerfiles {

QString readTrimmed(const QString &path)
{
    const std::optional<QByteArray> bytes = smallfile::read(path);
    if (!bytes)
        return QString();
    // An empty file still reads as an empty, not a null, text.
    QString text = QString::fromLatin1(*bytes).trimmed();
    return text.isNull() ? QStringLiteral("") : text;
}

QString readFirstLine(const QString &path)
{
    const std::optional<QByteArray> bytes = smallfile::read(path);
    if (!bytes)
        return QString();
    // The cut comes before the search for the newline, so a longer first line is returned as its
    // first 255 bytes.
    QByteArray line = bytes->left(255);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n'))
        line.chop(1);
    return QString::fromLatin1(line);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        file.write(bytes);
}

QStringList subfolders(const QString &folder)
{
    // QDir takes an empty path for the working directory, hence the early return.
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
}

QStringList visibleEntries(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    // System adds what AllEntries leaves out, such as FIFOs, device files and links whose target
    // is gone.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
}

std::optional<int> toInt32(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<qint64> toInt64(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace powerfiles
