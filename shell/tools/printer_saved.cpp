/*
 * Keeps the used printers as a JSON array on disk and works out changed lists. The functions that
 * change a list take and return values and touch no file, so a caller reads, changes and writes in
 * turn. An entry is identified by its exact "uri".
 */
#include "shell/tools/printer_saved.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "common/atomic_file.h"

namespace savedprinters {

namespace {

QVariantList without(QVariantList list, const QString &uri)
{
    list.removeIf([&](const QVariant &entry) { return entry.toMap().value(QStringLiteral("uri")).toString() == uri; });
    return list;
}

}  // namespace

QVariantList read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isArray() ? document.array().toVariantList() : QVariantList();
}

bool write(const QString &path, const QVariantList &list)
{
    return files::writeFileAtomically(path, QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Indented));
}

QVariantList remembered(QVariantList list, const QVariantMap &printer)
{
    static const QStringList keptKeys = {QStringLiteral("uri"), QStringLiteral("name"), QStringLiteral("model"),
                                         QStringLiteral("color"), QStringLiteral("duplex")};
    // Removing before prepending keeps an address in the list once and moves it to the front.
    list = without(std::move(list), printer.value(QStringLiteral("uri")).toString());
    QVariantMap entry;
    // A key the printer lacks stays absent from the entry.
    for (const QString &key : keptKeys)
        if (printer.contains(key))
            entry.insert(key, printer.value(key));
    list.prepend(entry);
    // A loop, since a list read from the file may be over the limit by more than one.
    while (list.size() > maxSaved)
        list.removeLast();
    return list;
}

QVariantList forgotten(QVariantList list, const QString &uri) { return without(std::move(list), uri); }

}  // namespace savedprinters
