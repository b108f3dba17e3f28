#pragma once
// The judgement of the sleep cycle (Power::sleepNow, sleep_cycle.cpp) after
// each wake: which wake sources fired and whether one of them is a person's.
#include <QStringList>

#include "shell/services/power_diagnostics.h"

struct WakeJudgement {
    // Sources present in both snapshots whose counts differ, in key order.
    QStringList changed;
    // One of them is named like a button, key, lid or cover.
    bool personSource = false;
};

WakeJudgement judgeWake(const WakeSnapshot &before, const WakeSnapshot &after);
