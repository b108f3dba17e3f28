#include "shell/services/proc_stat.h"

#include <QList>

#include <limits>

std::optional<ProcStat> parseProcStat(QByteArrayView line)
{
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    // The fields begin behind the ")" and the space after it.
    const QByteArrayView rest = close + 2 <= line.size() ? line.sliced(close + 2) : QByteArrayView();
    const QList<QByteArray> fields = rest.toByteArray().split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const qint64 user = fields[11].toLongLong();
    const qint64 system = fields[12].toLongLong();
    ProcStat stat;
    stat.command = line.sliced(open + 1, close - open - 1).toByteArray();
    // Numbers no kernel writes must still not overflow the sum.
    if (__builtin_add_overflow(user, system, &stat.ticks))
        stat.ticks = user > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return stat;
}
