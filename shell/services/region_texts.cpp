/*
 * Turns times of day, UTC offsets and zone identifiers into display text, computes the wait until
 * the next minute and chooses clock and unit defaults. The functions keep no state and read no
 * clock or settings, so a result depends only on the arguments.
 */
#include "shell/services/region_texts.h"

#include <QChar>

#include <algorithm>
#include <cstdlib>

namespace regiontext {

namespace {

constexpr int minutesPerDay = 1440;

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString minutesText(int minutes, bool clock24)
{
    const int clamped = std::clamp(minutes, 0, minutesPerDay);
    // The end of the day, 1440, wraps to hour 0 here, so both formats below test for it
    // separately.
    const int hour = (clamped / 60) % 24;
    const int minute = clamped % 60;
    if (clock24)
        return twoDigits(clamped == minutesPerDay ? 24 : hour) + QLatin1Char(':') + twoDigits(minute);
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const bool pm = clamped < minutesPerDay && hour >= 12;
    return QString::number(hour12) + QLatin1Char(':') + twoDigits(minute) +
           (pm ? QLatin1String(" PM") : QLatin1String(" AM"));
}

QString offsetText(int offsetSeconds)
{
    if (offsetSeconds == 0)
        return QStringLiteral("UTC");
    const long magnitude = std::labs(long(offsetSeconds));
    // The sign comes from the seconds, not the hours: -1800 has 0 hours but still gives "−0:30".
    QString text = QStringLiteral("UTC") + (offsetSeconds > 0 ? QChar(u'+') : QChar(0x2212)) +
                   QString::number(magnitude / 3600);
    const long minutes = (magnitude % 3600) / 60;
    if (minutes != 0)
        text += QLatin1Char(':') + twoDigits(int(minutes));
    return text;
}

int msUntilNextMinute(const QTime &now)
{
    return (60 - now.second()) * 1000 - now.msec() + 50;
}

QString cityOfZone(const QString &zoneId)
{
    // Without a slash lastIndexOf() returns -1, so mid(0) keeps the whole identifier, as for
    // "UTC".
    return zoneId.mid(zoneId.lastIndexOf(QLatin1Char('/')) + 1).replace(QLatin1Char('_'), QLatin1Char(' '));
}

ClockDefaults clockDefaults(QLocale::Territory territory, const QByteArray &zoneId)
{
    ClockDefaults defaults;
    // The prefix test gives Toronto its 12-hour clock even when the territory is unknown.
    defaults.clock24 = !(territory == QLocale::Canada || territory == QLocale::UnitedStates ||
                         zoneId.startsWith("America/Toronto"));
    defaults.metric = territory != QLocale::UnitedStates;
    return defaults;
}

}  // namespace regiontext
