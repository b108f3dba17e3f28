#pragma once
// Readers of kernel state that tell what woke the tablet, why a suspend was
// refused and which processes kept the processor busy. They keep nothing:
// the caller holds the snapshots.
#include <QMap>
#include <QString>
#include <QStringList>

// Source name plus " (<entry>)" to wake-up count x 1000000 + event count:
// a source whose value moves between two snapshots has fired.
using WakeSnapshot = QMap<QString, qint64>;
// Process id to user plus system ticks.
using CpuTicks = QMap<int, qint64>;

WakeSnapshot wakeSourceCounts(const QString &wakeupFolder);

// Names of the sources active right now.
QStringList activeWakeSources(const QString &wakeupFolder);

// The failed device, step and error the kernel recorded, and what holds the
// tablet awake; "the kernel didn't say why" when nothing is known.
QString suspendRefusalReason(const QString &suspendStatsFolder, const QString &wakeupFolder);

// The four processes that used the most processor time since previous was
// taken, as "<command> <seconds>s" joined by ", ", or "nothing"; previous is
// replaced by the new snapshot.
QString busiestProcesses(const QString &procFolder, long ticksPerSecond, CpuTicks &previous);
