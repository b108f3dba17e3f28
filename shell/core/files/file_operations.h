#pragma once
// Listing, reading, writing, copying and naming the person's files. Every
// operation works synchronously and reports failure by an empty text, false,
// 0 or an empty list, never by a message.
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace files {

// The entries of a folder as maps (name, path, dir, size, suffix, modifiedMs):
// folders first, then files, each in natural order; names beginning with "."
// are left out, and so are broken links, sockets, pipes and devices.
QVariantList listDir(const QString &path);
// The absolute path of the parent folder; a path whose parent is missing
// (and "/") gives its own absolute path.
QString parentDir(const QString &path);
// Whether anything exists at the path; a broken link counts as missing.
bool exists(const QString &path);
// Creates the folder with its parents; true when it exists afterwards.
bool ensureDir(const QString &path);
// Every file and folder below the path, hidden ones too; links to folders
// are counted but not followed.
int countEntries(const QString &path);

QString readText(const QString &path);
// Replaces the file's content through a ".tmp" sibling; a failure leaves the
// old content.
bool writeText(const QString &path, const QString &text);

// <folder>/<prefix>-yyyy-MM-dd_HHmmss.<ext> at the local time now; the
// folder is created, the path not tested.
QString newFilePath(const QString &folder, const QString &prefix, const QString &ext, const QDateTime &now);

// Copies a file over the target; the old target stays until the copy is
// complete, and a file is never copied onto itself.
bool copyFile(const QString &from, const QString &to);
// Copies a file into the folder under a free name (a leading "NN-" track
// number dropped, " (2)" up to " (999)" added when taken); the new path, or
// empty when the file is no regular file or no name was free.
QString copyInto(const QString &file, const QString &folder);

// folder/name, or when that exists the first free "folder/base (n).suffix"
// for n from 2 to 999 (the last one tried when all are taken). With
// keepSuffix the base is the name up to its last "." and the suffix the rest;
// without it (folders) the base is the whole name.
QString freeCandidate(const QString &folder, const QString &name, bool keepSuffix);

}  // namespace files
