#pragma once
// Organising the person's files: moving, renaming and deleting. Whole
// folders move, change name and disappear only inside the Documents folder,
// single deletions only inside the data directory; paths are judged after
// links are resolved, so a link cannot lead an operation outside.
#include <QString>

namespace files {

// Whether the item (links resolved) lies below the Documents folder; the
// folder itself is not inside, and nothing is when it is missing.
bool isInsideDocuments(const QString &path, const QString &documents);

// Moves an item into another folder of Documents under a free name, carrying
// a document's notes and reading files along. The new path; the item's own
// canonical path when it is already there; empty on failure.
QString moveTo(const QString &path, const QString &folder, const QString &documents);

// Renames an item within its folder; a document's notes and reading files
// follow it. The new path, or empty.
QString rename(const QString &path, const QString &newName, const QString &documents);

// Deletes one file or one empty folder inside the data directory.
bool remove(const QString &path, const QString &dataDir);

// Deletes a file, a link (not what it points to) or a whole folder inside
// Documents.
bool removeTree(const QString &path, const QString &documents);

}  // namespace files
