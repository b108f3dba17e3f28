/*
 * Reads sysfs and procfs trees into snapshots and short texts for the log. Missing or malformed
 * files leave gaps or zeros instead of failing the whole reading, because sources and processes
 * can vanish at any moment. The counts are running totals and mean something only as differences:
 * the caller compares two results of wakeSourceCounts() itself, while busiestProcesses() compares
 * against the snapshot passed in and then replaces it. suspendRefusalReason() adds the result of
 * activeWakeSources() to the failure the kernel recorded.
 */
#include "shell/services/power_diagnostics.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "shell/core/files/small_file.h"
#include "shell/services/power_files.h"
#include "shell/services/proc_stat.h"

namespace {

qint64 counter(const QString &path)
{
    return powerfiles::toInt64(powerfiles::readTrimmed(path)).value_or(0);
}

// wakeups x 1000000 + events; counts no kernel reaches saturate rather
// than overflow.
qint64 combinedCount(qint64 wakeups, qint64 events)
{
    qint64 value = 0;
    // The result serves to notice a change, not to be split again: from 1000000 events on, the two
    // parts run into each other. On overflow the sign of wakeups tells which limit was passed.
    if (__builtin_mul_overflow(wakeups, qint64(1000000), &value) || __builtin_add_overflow(value, events, &value))
        return wakeups < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return value;
}

// The decimal digits the text starts with, as a number (0 without any).
qint64 leadingNumber(const QString &text)
{
    // isDigit() also accepts the digits of other scripts, hence the ASCII test. "7 ms" gives 7;
    // "-4" gives 0, because the sign ends the run at once; a run too long for 64 bits gives 0 too.
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit() && text[digits].unicode() < 128)
        ++digits;
    return text.left(digits).toLongLong();
}

void appendPart(QString &text, const char *separator, const QString &part)
{
    if (!text.isEmpty())
        text += QLatin1String(separator);
    text += part;
}

}  // namespace

WakeSnapshot wakeSourceCounts(const QString &wakeupFolder)
{
    WakeSnapshot snapshot;
    for (const QString &entry : powerfiles::subfolders(wakeupFolder)) {
        const QString folder = wakeupFolder + QLatin1Char('/') + entry;
        const QString name = powerfiles::readTrimmed(folder + QStringLiteral("/name"));
        if (name.isEmpty())
            continue;
        // The entry keeps two sources with the same name apart; without it the later one would
        // overwrite the earlier.
        snapshot.insert(name + QStringLiteral(" (") + entry + QLatin1Char(')'),
                        combinedCount(counter(folder + QStringLiteral("/wakeup_count")),
                                      counter(folder + QStringLiteral("/event_count"))));
    }
    return snapshot;
}

QStringList activeWakeSources(const QString &wakeupFolder)
{
    QStringList names;
    for (const QString &entry : powerfiles::visibleEntries(wakeupFolder)) {
        const QString folder = wakeupFolder + QLatin1Char('/') + entry;
        const QString active = powerfiles::readFirstLine(folder + QStringLiteral("/active_time_ms"));
        if (active.isEmpty() || leadingNumber(active) <= 0)
            continue;
        const QString name = powerfiles::readFirstLine(folder + QStringLiteral("/name"));
        // An unnamed source still appears here, under its folder's name, whereas
        // wakeSourceCounts() skips it.
        names << (name.isEmpty() ? entry : name);
    }
    return names;
}

QString suspendRefusalReason(const QString &suspendStatsFolder, const QString &wakeupFolder)
{
    // Without this check an empty folder name would turn into a path at the root, such as
    // "/last_failed_dev".
    const auto stat = [&](const char *file) {
        return suspendStatsFolder.isEmpty() ? QString()
                                            : powerfiles::readFirstLine(suspendStatsFolder + QLatin1Char('/') + QLatin1String(file));
    };
    const QString device = stat("last_failed_dev");
    const QString step = stat("last_failed_step");
    const QString error = stat("last_failed_errno");
    QString text;
    if (!device.isEmpty())
        text = QStringLiteral("failed device: ") + device;
    if (!step.isEmpty())
        appendPart(text, ", ", QStringLiteral("step: ") + step);
    // An errno of 0 stands for no error, so it is left out like an empty one.
    if (!error.isEmpty() && error != QStringLiteral("0"))
        appendPart(text, ", ", QStringLiteral("error: ") + error);
    const QStringList held = activeWakeSources(wakeupFolder);
    if (!held.isEmpty())
        appendPart(text, "; ", QStringLiteral("held awake by: ") + held.join(QStringLiteral(", ")));
    return text.isEmpty() ? QStringLiteral("the kernel didn't say why") : text;
}

QString busiestProcesses(const QString &procFolder, long ticksPerSecond, CpuTicks &previous)
{
    struct Candidate {
        qint64 use;
        QString command;
    };
    std::vector<Candidate> candidates;
    CpuTicks next;
    static const QRegularExpression processId(QStringLiteral("^[0-9]+$"));
    for (const QString &entry : powerfiles::subfolders(procFolder)) {
        bool fits = false;
        // Both tests are needed: toInt() alone would accept a sign, and the expression alone would
        // accept a number too large for an int.
        const int pid = entry.toInt(&fits, 10);
        if (!fits || !processId.match(entry).hasMatch())
            continue;
        // A process may end between the listing and this read; it is then left out.
        const std::optional<QByteArray> line = smallfile::read(procFolder + QLatin1Char('/') + entry + QStringLiteral("/stat"));
        if (!line)
            continue;
        const std::optional<ProcStat> stat = parseProcStat(*line);
        if (!stat)
            continue;
        // Stored before the test for an empty previous, so that the first call fills the snapshot
        // although it reports "nothing".
        next.insert(pid, stat->ticks);
        if (previous.isEmpty())
            continue;
        // A process not seen before counts with all its time. If its id was reused and the new
        // total is smaller, the difference is negative and it isn't listed.
        const qint64 use = stat->ticks - previous.value(pid, 0);
        if (use > 0)
            candidates.push_back({use, QString::fromUtf8(stat->command)});
    }
    previous = next;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) { return a.use > b.use; });
    // Keeps a rate of 0 or less from being divided by.
    const double perSecond = ticksPerSecond > 0 ? double(ticksPerSecond) : 100.0;
    QStringList parts;
    for (std::size_t i = 0; i < candidates.size() && i < 4; ++i)
        parts << QStringLiteral("%1 %2s").arg(candidates[i].command).arg(std::lround(candidates[i].use / perSecond));
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral(", "));
}
