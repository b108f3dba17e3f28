#pragma once
// Where the power service finds the tablet's parts: the environment's paths
// read once at start, and the fixed places (input devices, configfs, procfs)
// that only tests move.
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/monotonic_clock.h"
#include "shell/services/power_button.h"
#include "shell/services/sleep_platform.h"

struct PowerPlatform {
    QString dataDir;              // power.log lies here
    QString backlightClassDir;    // empty: no backlight
    QString powerDevice;          // empty: search inputDevices
    QString powerSupplyDir;       // empty: no battery
    QString udcDir;               // controllers for the link test
    QString netDir;               // network links for the link test
    QString nmcli;
    QString wakeupSnapshotDir;    // empty: empty snapshots
    QString wakeupActiveDir;
    QString suspendStatsDir;
    QString rtcAlarm;
    QString sleepCommand;         // empty: "mem" written to /sys/power/state
    bool sleepKeepsWifi = false;
    QString aliveFile;

    QStringList inputDevices = standardInputDevices();
    CapabilityQuery hasCapability = evdevHasCapability;
    QString gadgetDir = QStringLiteral("/sys/kernel/config/usb_gadget");
    QString udcClassDir = QStringLiteral("/sys/class/udc");  // for re-plugs, whatever udcDir says
    QString procDir = QStringLiteral("/proc");
    long clockTicksPerSecond = 100;
    MonotonicClock *clock = &MonotonicClock::steady();
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The idle timer counts sleepMinutes of these; the status line comes
    // every statusIntervalMs.
    int minuteMs = 60000;
    int statusIntervalMs = 900000;
    // What the sleep cycle runs against; empty: the tablet itself, through
    // the paths above.
    std::function<std::shared_ptr<SleepPlatform>(const SleepDevices &)> sleepPlatform;

    static PowerPlatform live(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};
