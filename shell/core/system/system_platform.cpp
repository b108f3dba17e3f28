#include "shell/core/system/system_platform.h"

#include <QCoreApplication>
#include <QTimer>

SystemPlatform SystemPlatform::live()
{
    SystemPlatform platform;
    platform.powerSupplyDir = qEnvironmentVariableIsSet("VESK_POWER_SUPPLY_DIR")
                                  ? qEnvironmentVariable("VESK_POWER_SUPPLY_DIR")
                                  : QStringLiteral("/sys/class/power_supply");
    platform.netDir = QStringLiteral("/sys/class/net");
    platform.cmdlinePath = QStringLiteral("/proc/cmdline");
    // Unlike the power-supply folder, an empty value is no folder at all: the
    // counters would otherwise be looked for at the file system's root.
    const QString lpgprDir = qEnvironmentVariable("VESK_LPGPR_DIR");
    platform.lpgprDir = lpgprDir.isEmpty() ? QStringLiteral("/sys/devices/platform/lpgpr") : lpgprDir;
    platform.runDir = QStringLiteral("/run/vesk");
    platform.now = [] { return QDateTime::currentDateTime(); };
    platform.endEventLoop = [](int code) {
        QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
    };
    return platform;
}

QString installationRootFrom(const char *value)
{
    return value ? QString::fromUtf8(value) : QStringLiteral("/opt/vesk");
}

QString dataDirOf(const QString &root)
{
    return root + QStringLiteral("/data");
}
