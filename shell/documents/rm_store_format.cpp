/*
 * Converts between the store's JSON and the values the program works with. entryFrom merges a
 * document's metadata and content objects into one RmEntry, using small helpers that bring loosely
 * typed numbers into fixed ranges. The export functions go the other way and write compact JSON
 * for a new document. No errors are reported: a missing or mistyped value falls back to a default
 * such as zero or an empty string.
 */
#include "shell/documents/rm_store_format.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace rmstore {

namespace {

qint64 millisecondsOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toInteger();
    if (!value.isString())
        return 0;
    const QString text = value.toString();
    // toLongLong alone would accept a sign or surrounding spaces, and isDigit alone the digits of
    // other scripts. "1500" gives 1500, while "-5" gives 0.
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return 0;
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    // A string of digits can still be too large for 64 bits, and then counts as 0.
    return ok ? ms : 0;
}

int32_t countOf(const QJsonValue &value)
{
    const qint64 count = value.toInteger();
    // Clamped before narrowing, so 3000000000 becomes 2147483647 instead of a negative number.
    return int32_t(std::clamp<qint64>(count, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t pageCount(const QJsonObject &content)
{
    // A count that is 0, missing or not an integer falls through to the page lists.
    if (const int32_t count = countOf(content.value(QLatin1String("pageCount"))))
        return count;
    // Deleted pages still count: the stock application keeps their slots.
    const QJsonArray pages = content.value(QLatin1String("cPages")).toObject().value(QLatin1String("pages")).toArray();
    if (!pages.isEmpty())
        return int32_t(pages.size());
    return int32_t(content.value(QLatin1String("pages")).toArray().size());
}

QByteArray compact(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, which is the order the store expects.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON or a top-level array also ends as an empty object, so a caller can't tell it
    // from a file that didn't open.
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool isDeleted(const QJsonObject &metadata)
{
    return metadata.value(QLatin1String("deleted")).toBool(false);
}

bool isFolder(const QJsonObject &metadata)
{
    return metadata.value(QLatin1String("type")).toString() == QLatin1String("CollectionType");
}

RmEntry entryFrom(const QString &id, const QJsonObject &metadata, const QJsonObject &content)
{
    RmEntry entry;
    entry.id = id;
    entry.name = metadata.value(QLatin1String("visibleName")).toString();
    entry.parent = metadata.value(QLatin1String("parent")).toString();
    entry.modified = millisecondsOf(metadata.value(QLatin1String("lastModified")));
    // Returns before content is used, so a folder's page count keeps its default.
    if (isFolder(metadata)) {
        entry.kind = QStringLiteral("folder");
        return entry;
    }
    const QString fileType = content.value(QLatin1String("fileType")).toString();
    const bool document = fileType == QLatin1String("pdf") || fileType == QLatin1String("epub");
    // Any other file type, or none at all, makes the entry a notebook.
    entry.kind = document ? fileType : QStringLiteral("notebook");
    entry.pages = pageCount(content);
    return entry;
}

QByteArray exportContent(const QString &fileType)
{
    return compact({{QStringLiteral("fileType"), fileType}});
}

// nowMs is written as a JSON string, a form that millisecondsOf reads back when it holds plain
// digits. The order of the entries here has no effect, since compact sorts the keys.
QByteArray exportMetadata(const QString &parent, const QString &name, const QString &nowMs)
{
    return compact({
        {QStringLiteral("createdTime"), nowMs},
        {QStringLiteral("deleted"), false},
        {QStringLiteral("lastModified"), nowMs},
        {QStringLiteral("lastOpened"), QStringLiteral("0")},
        {QStringLiteral("lastOpenedPage"), 0},
        {QStringLiteral("metadatamodified"), false},
        {QStringLiteral("modified"), false},
        {QStringLiteral("parent"), parent},
        {QStringLiteral("pinned"), false},
        {QStringLiteral("synced"), false},
        {QStringLiteral("type"), QStringLiteral("DocumentType")},
        {QStringLiteral("version"), 0},
        {QStringLiteral("visibleName"), name},
    });
}

}  // namespace rmstore
