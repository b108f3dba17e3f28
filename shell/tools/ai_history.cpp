/*
 * Keeps asked questions as files named by time stamp, with no index beside them: the folder itself
 * is the state. Adding writes a JSON file and perhaps an image of the same base name, then drops
 * the oldest beyond the limit. That base name is the id which listing hands out and removal takes.
 */
#include "shell/tools/ai_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

// The stamps have a fixed width, so reversed name order is newest first.
QStringList AiHistory::stampFiles() const
{
    return QDir(folder_).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name | QDir::Reversed);
}

void AiHistory::add(const QString &question, const QString &answer, const QString &imagePath, const QDateTime &now)
{
    QDir().mkpath(folder_);
    const QString base = folder_ + QLatin1Char('/') + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QJsonObject entry{{QStringLiteral("question"), question},
                            {QStringLiteral("answer"), answer},
                            {QStringLiteral("when"), QLocale().toString(now, QLocale::ShortFormat)}};
    QFile file(base + QStringLiteral(".json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Indented));
    file.close();
    if (!imagePath.isEmpty() && QFileInfo::exists(imagePath)) {
        // QFile::copy doesn't overwrite, so an image from the same second has to go first.
        QFile::remove(base + QStringLiteral(".png"));
        QFile::copy(imagePath, base + QStringLiteral(".png"));
    }
    // Newest come first, so everything from index kKept on is too old.
    const QStringList names = stampFiles();
    for (qsizetype at = kKept; at < names.size(); ++at)
        remove(QFileInfo(names[at]).completeBaseName());
}

QVariantList AiHistory::entries() const
{
    QVariantList list;
    for (const QString &name : stampFiles()) {
        QFile file(folder_ + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Content that can't be parsed gives an empty map, still listed with its id.
        QVariantMap entry = QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
        const QString id = QFileInfo(name).completeBaseName();
        const QString image = folder_ + QLatin1Char('/') + id + QStringLiteral(".png");
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("image"), QFileInfo::exists(image) ? image : QString());
        list.append(entry);
    }
    return list;
}

void AiHistory::remove(const QString &id)
{
    // The id becomes part of a path; a slash could lead out of the folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return;
    QFile::remove(folder_ + QLatin1Char('/') + id + QStringLiteral(".json"));
    QFile::remove(folder_ + QLatin1Char('/') + id + QStringLiteral(".png"));
}
