#pragma once
// power.log: the record of everything the power code decides, one line per
// event, kept beside the previous file once it grows past its limit.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace powerlog {

inline constexpr qint64 rotateAbove = 409600;
inline constexpr int messageLimit = 599;

// The text printf-style formatting produced, cut to messageLimit bytes and
// then back to the start of a character that the cut would have split.
QByteArray cutMessage(const QByteArray &message);

// "<date time>  <level>%<9 characters: " charging" or blanks>  <message>\n"
QByteArray formatLine(const QDateTime &localTime, int batteryLevel, bool charging, const QByteArray &message);

// Appends line to dataDir/power.log, first moving a file larger than
// rotateAbove to power.log.1 (replacing the older one), then flushes every
// file system. A missing folder or a refused open loses the line quietly.
void append(const QString &dataDir, const QByteArray &line);

}  // namespace powerlog
