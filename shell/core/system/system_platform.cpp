/*
 * Gathers the device paths, start-up flags, clock and event-loop exit that the System object works
 * with, each fixed here or taken from the environment. What an empty variable means differs from
 * one to the next, so the lookups are not interchangeable.
 */
#include "shell/core/system/system_platform.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTimer>

SystemPlatform SystemPlatform::live(const QProcessEnvironment &environment)
{
    SystemPlatform platform;
    // Only an unset VESK_ROOT gives /opt/vesk; one set to empty text stays empty, and the data
    // directory is then /data.
    platform.rootDir = environment.contains(QStringLiteral("VESK_ROOT")) ? environment.value(QStringLiteral("VESK_ROOT"))
                                                                          : QStringLiteral("/opt/vesk");
    platform.powerSupplyDir =
        environment.value(QStringLiteral("VESK_POWER_SUPPLY_DIR"), QStringLiteral("/sys/class/power_supply"));
    platform.netDir = QStringLiteral("/sys/class/net");
    platform.cmdlinePath = QStringLiteral("/proc/cmdline");
    // Unlike the power-supply folder, an empty value is no folder at all: the
    // counters would otherwise be looked for at the file system's root.
    const QString lpgprDir = environment.value(QStringLiteral("VESK_LPGPR_DIR"));
    platform.lpgprDir = lpgprDir.isEmpty() ? QStringLiteral("/sys/devices/platform/lpgpr") : lpgprDir;
    platform.runDir = QStringLiteral("/run/vesk");
    // The default is built from rootDir, so this has to come after the root is set.
    platform.epubProgram =
        environment.value(QStringLiteral("VESK_EPUB_BIN"), platform.rootDir + QStringLiteral("/bin/vesk-epub"));
    platform.appMode = environment.value(QStringLiteral("VESK_MODE")) == QStringLiteral("app");
    platform.markGood = environment.value(QStringLiteral("VESK_MARK_GOOD")) == QStringLiteral("1");
    platform.now = [] { return QDateTime::currentDateTime(); };
    // QCoreApplication::exit() has no effect before the loop runs, so a zero timer holds the call
    // until it does.
    platform.endEventLoop = [](int code) {
        QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
    };
    return platform;
}

QString dataDirOf(const QString &root)
{
    return root + QStringLiteral("/data");
}
