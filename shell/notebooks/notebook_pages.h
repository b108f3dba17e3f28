#pragma once
// Page ids and the files that belong to one page of a notebook folder.
#include <QString>
#include <QStringList>

namespace notebook {

// Ids come from notebook.json and become parts of paths, one of them removed
// with everything below it: only a single plain path component may be used,
// or an id such as "", ".." or "../x" would reach the pages folder itself,
// the notebook or what lies around it.
bool isSafePageId(const QString &id);

// The first p<N>, N counting up from the number of pages + 1, that is neither
// in ids nor has a page file in the folder, so the id of a page whose file
// still lies there is never handed out again.
QString newPageId(const QStringList &ids, const QString &notebookDir);

QString pageFilePath(const QString &notebookDir, const QString &id);
QString pageCacheFolder(const QString &notebookDir, const QString &id);
QString pageThumbPath(const QString &notebookDir, const QString &id);

// Removes the page file, the page's cache folder and its thumbnail; what
// cannot be removed stays.
void removePageFiles(const QString &notebookDir, const QString &id);

// Copies the folder's files and folders (hidden entries are left out) into
// to, replacing files of the same name; false when any copy failed.
bool copyDirectory(const QString &from, const QString &to);

}  // namespace notebook
