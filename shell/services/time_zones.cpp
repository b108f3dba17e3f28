/*
 * Turns zone identifiers into the entries a page can show, keeping no state between calls. An area
 * name doubles as the first part of an identifier, so a value from the area list is what the zone
 * listing filters by. The listing sorts twice: by bytes to settle which identifier keeps a place
 * name, then by locale to set the order shown.
 */
#include "shell/services/time_zones.h"

#include <QSet>
#include <QTimeZone>
#include <QVariantMap>

#include <algorithm>

#include "shell/services/region_texts.h"

namespace timezones {

QStringList areas()
{
    return {"America", "Europe", "Asia", "Africa", "Australia", "Pacific", "Atlantic", "Indian"};
}

QTimeZone zoneNamed(const QByteArray &id)
{
    return id.isEmpty() ? QTimeZone() : QTimeZone(id);
}

QVariantList zonesOf(const QString &area, QList<QByteArray> ids, const QDateTime &at)
{
    std::sort(ids.begin(), ids.end());
    // The slash belongs to the prefix, so the area "X" does not take in "XX/Near".
    const QByteArray prefix = area.toUtf8() + '/';
    QVariantList entries;
    QSet<QString> names;
    for (const QByteArray &id : ids) {
        if (!id.startsWith(prefix))
            continue;
        // "America/North_Dakota/New_Salem" becomes "North Dakota – New Salem".
        const QString name = QString::fromUtf8(id.mid(prefix.size()))
                                 .replace(QLatin1Char('_'), QLatin1Char(' '))
                                 .replace(QLatin1Char('/'), QStringLiteral(" \u2013 "));
        if (names.contains(name))
            continue;
        names.insert(name);
        entries << QVariantMap{
            {QStringLiteral("id"), QString::fromUtf8(id)},
            {QStringLiteral("city"), name},
            {QStringLiteral("offset"), regiontext::offsetText(QTimeZone(id).offsetFromUtc(at))},
        };
    }
    std::stable_sort(entries.begin(), entries.end(), [](const QVariant &a, const QVariant &b) {
        return QString::localeAwareCompare(a.toMap().value(QStringLiteral("city")).toString(),
                                           b.toMap().value(QStringLiteral("city")).toString()) < 0;
    });
    return entries;
}

}  // namespace timezones
