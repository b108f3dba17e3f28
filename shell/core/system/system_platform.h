#pragma once
// What the System object reads and writes of the device and of the process
// around it: kernel status files, the boot-slot files, the supervisor's
// request folder, the clock and the end of the event loop. The shell runs on
// the live values; tests hand in fixture folders and recorders instead.
#include <QDateTime>
#include <QString>

#include <functional>

class QProcessEnvironment;

struct SystemPlatform {
    QString rootDir;         // the installation root (VESK_ROOT, else /opt/vesk)
    QString powerSupplyDir;  // VESK_POWER_SUPPLY_DIR, else /sys/class/power_supply
    QString netDir;          // /sys/class/net
    QString cmdlinePath;     // /proc/cmdline
    QString lpgprDir;        // VESK_LPGPR_DIR, else /sys/devices/platform/lpgpr (root_part, root<a|b>_errcnt)
    QString runDir;          // /run/vesk, the supervisor's request folder
    QString epubProgram;     // VESK_EPUB_BIN, else the root's bin/vesk-epub
    bool appMode = false;    // VESK_MODE is "app": the shell runs a single app
    bool markGood = false;   // VESK_MARK_GOOD is "1": the first frame confirms the boot
    std::function<QDateTime()> now;
    // Ends the Qt event loop with the given exit code once control is back in
    // the loop, so a request made while the interface is still loading is not lost.
    std::function<void(int)> endEventLoop;

    // The device's own paths and the process's clock and event loop, with
    // the overrides the environment gives.
    static SystemPlatform live(const QProcessEnvironment &environment);
};

// The data directory of a root.
QString dataDirOf(const QString &root);
