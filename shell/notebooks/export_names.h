#pragma once
// The names exports are written under: the notebook's title made safe for a
// file name, and a path in the destination folder that no file holds yet.
#include <QString>

namespace notebook {

// The title trimmed, with / \ : * ? " < > | made "-", at most 80 characters;
// "Drawing" when nothing is left.
QString exportBaseName(const QString &title);

// folder/base.ext when free, else the first free "folder/base (n).ext" for
// n = 2, 3, ...: an earlier export is never written over. Empty only when a
// million names are taken.
QString uniqueExportPath(const QString &folder, const QString &base, const QString &ext);

}  // namespace notebook
