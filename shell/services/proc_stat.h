#pragma once
// One line of a process's procfs "stat" file: its command and the processor
// time it used.
#include <QByteArray>
#include <QByteArrayView>

#include <optional>

struct ProcStat {
    QByteArray command;  // between the first "(" and the last ")"
    qint64 ticks = 0;    // user plus system time in clock ticks
};

// Nothing when the parentheses are missing or out of order, or fewer than
// 13 fields follow the command. Fields that are no number count as 0.
std::optional<ProcStat> parseProcStat(QByteArrayView line);
