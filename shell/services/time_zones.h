#pragma once
// The lists a page chooses a time zone from: a fixed set of areas and, per
// area, its zones under readable place names with their offsets now.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace timezones {

QStringList areas();

// Maps "id", "city" (the place name, "A – B" for "A/B") and "offset" (at
// the instant at) for each identifier of ids under "<area>/", one per
// place name (the first identifier in byte order keeps it), sorted by place
// name in the current locale's order.
QVariantList zonesOf(const QString &area, QList<QByteArray> ids, const QDateTime &at);

}  // namespace timezones
