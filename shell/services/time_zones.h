#pragma once
// The lists a page chooses a time zone from: a fixed set of areas and, per
// area, its zones under readable place names with their offsets now.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>

namespace timezones {

QStringList areas();

// The zone an IANA identifier names; invalid when it names none. Qt takes
// an empty identifier for UTC, which here names no zone.
QTimeZone zoneNamed(const QByteArray &id);

// Maps "id", "city" (the place name, "A – B" for "A/B") and "offset" (at
// the instant at) for each identifier of ids under "<area>/", one per
// place name (the first identifier in byte order keeps it), sorted by place
// name in the current locale's order.
QVariantList zonesOf(const QString &area, QList<QByteArray> ids, const QDateTime &at);

}  // namespace timezones
