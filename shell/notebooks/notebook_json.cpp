/*
 * Loads and stores JSON files, one whole object per file.
 */
#include "shell/notebooks/notebook_json.h"

#include <QFile>
#include <QJsonDocument>

#include "common/atomic_file.h"

namespace notebook {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    // Malformed text parses to a null document and an array is no object; both give an empty
    // object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    return files::writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

}  // namespace notebook
