#pragma once
// The printers used before, newest first, as printers.json keeps them.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace savedprinters {

constexpr int maxSaved = 8;

// The file's array; empty when it is missing, unreadable or not an array.
QVariantList read(const QString &path);
// Replaces the file in one step, so a crash leaves the old list or the new.
bool write(const QString &path, const QVariantList &list);

// printer at the front, with only the kept keys, in place of any entry of
// the same address; at most maxSaved entries.
QVariantList remembered(QVariantList list, const QVariantMap &printer);
QVariantList forgotten(QVariantList list, const QString &uri);

}  // namespace savedprinters
