#pragma once
// Small readers of the kernel's text files (sysfs, procfs) and the one
// writer the power code uses. An empty folder path names no folder: it never
// falls back to the working directory.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace powerfiles {

// The whole file as Latin-1 with white space trimmed at both ends; a null
// string when it cannot be opened (or is no small regular file).
QString readTrimmed(const QString &path);

// The first line, at most 255 characters, with trailing newline, carriage
// return and space characters removed; empty when unreadable or empty.
QString readFirstLine(const QString &path);

// Truncates the file and writes bytes; failures are ignored, as a sysfs
// write that the kernel refuses leaves nothing to be done.
void writeFile(const QString &path, const QByteArray &bytes);

// Names of the folder's subfolders (links to folders included) in the order
// the file system lists them.
QStringList subfolders(const QString &folder);
// Names of every entry of the folder not beginning with ".", in the file
// system's order.
QStringList visibleEntries(const QString &folder);

// A whole decimal number of the type's range, or nothing.
std::optional<int> toInt32(const QString &text);
std::optional<qint64> toInt64(const QString &text);

}  // namespace powerfiles
