#pragma once
// The files of the stock application's document store as this system reads
// and writes them: an item's .metadata and .content turned into an index
// entry, and the files an export adds. JSON the shell writes is compact with
// sorted keys; any layout is read.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

struct RmEntry {
    QString id;
    QString name;
    QString parent;  // empty at the top of the store
    QString kind;    // "folder", "pdf", "epub" or "notebook"
    int32_t pages = 0;
    qint64 modified = 0;  // ms since 1970-01-01 UTC
};

namespace rmstore {

// A file read whole; one that can't be opened, doesn't parse or isn't an
// object counts as an empty object.
QJsonObject readObject(const QString &path);

bool isDeleted(const QJsonObject &metadata);
bool isFolder(const QJsonObject &metadata);

// content is read only for documents and notebooks.
RmEntry entryFrom(const QString &id, const QJsonObject &metadata, const QJsonObject &content);

QByteArray exportContent(const QString &fileType);
// The thirteen keys of a new document's .metadata; nowMs both as the
// creation and the modification time.
QByteArray exportMetadata(const QString &parent, const QString &name, const QString &nowMs);

}  // namespace rmstore
