#pragma once
// Naming what an import brings from the stock store into the person's folders.
#include <QString>

namespace rmimport {

// One path component: slashes and backslashes become "-", and a name left
// empty or made only of dots becomes "Untitled".
QString cleanItemName(const QString &name);

// A path in folder that doesn't exist yet: name, else "base (n).suffix" for
// n = 2..999; empty when all of them are taken.
QString uniquePath(const QString &folder, const QString &name);

// name with "." and the kind appended unless it ends with them already.
QString withSuffix(const QString &name, const QString &kind);

}  // namespace rmimport
