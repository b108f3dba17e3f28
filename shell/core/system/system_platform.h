#pragma once
// What the System object reads and writes of the device and of the process
// around it: kernel status files, the boot-slot files, the supervisor's
// request folder, the clock and the end of the event loop. The shell runs on
// the live values; tests hand in fixture folders and recorders instead.
#include <QDateTime>
#include <QString>

#include <functional>

struct SystemPlatform {
    QString powerSupplyDir;  // VESK_POWER_SUPPLY_DIR, else /sys/class/power_supply
    QString netDir;          // /sys/class/net
    QString cmdlinePath;     // /proc/cmdline
    QString lpgprDir;        // VESK_LPGPR_DIR, else /sys/devices/platform/lpgpr (root_part, root<a|b>_errcnt)
    QString runDir;          // /run/vesk, the supervisor's request folder
    std::function<QDateTime()> now;
    // Ends the Qt event loop with the given exit code once control is back in
    // the loop, so a request made while the interface is still loading is not lost.
    std::function<void(int)> endEventLoop;

    static SystemPlatform live();
};

// The installation root from the raw value of VESK_ROOT (null when unset):
// the value unchanged when set, even when empty, else /opt/vesk.
QString installationRootFrom(const char *value);
// The data directory of a root.
QString dataDirOf(const QString &root);
