#pragma once
// The JSON files of a notebook folder (notebook.json, and page files that are
// rewritten by hand).
#include <QJsonObject>
#include <QString>

namespace notebook {

// The object in the file; an empty object when the file cannot be read or
// holds no JSON object.
QJsonObject readJson(const QString &path);
// Writes the object indented through a ".tmp" sibling; on false the old file
// is left as it was.
bool writeJson(const QString &path, const QJsonObject &object);

}  // namespace notebook
