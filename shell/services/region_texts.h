#pragma once
// The region's texts and timings as pure functions of their inputs, so the
// clock rules can be checked at fixed instants.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTime>

namespace regiontext {

// A time of day in minutes since midnight as clock text; 1440 and beyond
// is the end of the day ("24:00", "12:00 AM").
QString minutesText(int minutes, bool clock24);

// "UTC", "UTC+1", "UTC+5:45", "UTC−3:30" (with U+2212) for an offset from
// UTC in seconds; seconds are dropped.
QString offsetText(int offsetSeconds);

// Milliseconds from the time of day now until 50 ms after the next minute
// boundary.
int msUntilNextMinute(const QTime &now);

// The place name a zone identifier gives: what follows its last "/", with
// blanks for "_".
QString cityOfZone(const QString &zoneId);

struct ClockDefaults {
    bool clock24 = true;
    bool metric = true;
};

// The 12-hour clock and imperial units where the zone's territory uses them.
ClockDefaults clockDefaults(QLocale::Territory territory, const QByteArray &zoneId);

}  // namespace regiontext
