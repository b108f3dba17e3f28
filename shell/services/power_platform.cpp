/*
 * Reads the environment once and returns a PowerPlatform filled with paths, commands and the clock
 * tick rate. Members not assigned here, such as the input devices, procDir and the timer
 * intervals, keep the defaults of the struct, and a caller can still change them on the returned
 * value.
 */
#include "shell/services/power_platform.h"

#include <unistd.h>

#include "shell/core/system/system_platform.h"

PowerPlatform PowerPlatform::live(const QProcessEnvironment &environment)
{
    // "Set" variables replace the default even when empty; an empty folder
    // then means no folder. "Non-empty" ones fall back when empty.
    const auto set = [&](const char *name, const char *fallback) {
        const QString key = QString::fromLatin1(name);
        // contains tells a variable set to nothing from an absent one, which a test for an empty
        // value could not.
        return environment.contains(key) ? environment.value(key) : QString::fromLatin1(fallback);
    };
    const auto nonEmpty = [&](const char *name, const char *fallback) {
        const QString value = environment.value(QString::fromLatin1(name));
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    PowerPlatform platform;
    platform.dataDir = dataDirOf(set("VESK_ROOT", "/opt/vesk"));
    platform.backlightClassDir = set("VESK_BACKLIGHT_DIR", "/sys/class/backlight");
    platform.powerDevice = nonEmpty("VESK_POWER_DEVICE", "");
    platform.powerSupplyDir = set("VESK_POWER_SUPPLY_DIR", "/sys/class/power_supply");
    platform.udcDir = set("VESK_UDC_DIR", "/sys/class/udc");
    platform.netDir = set("VESK_NET_DIR", "/sys/class/net");
    platform.nmcli = nonEmpty("VESK_NMCLI", "nmcli");
    // One variable fills two members by different rules: set to empty, it empties
    // wakeupSnapshotDir but leaves wakeupActiveDir at /sys/class/wakeup.
    platform.wakeupSnapshotDir = set("VESK_WAKEUP_DIR", "/sys/class/wakeup");
    platform.wakeupActiveDir = nonEmpty("VESK_WAKEUP_DIR", "/sys/class/wakeup");
    platform.suspendStatsDir = nonEmpty("VESK_SUSPEND_STATS", "/sys/power/suspend_stats");
    platform.rtcAlarm = set("VESK_RTC_ALARM", "/sys/class/rtc/rtc0/wakealarm");
    platform.sleepCommand = nonEmpty("VESK_SLEEP_CMD", "");
    platform.sleepKeepsWifi = environment.value(QStringLiteral("VESK_SLEEP_WIFI")) == QStringLiteral("on");
    platform.aliveFile = set("VESK_ALIVE_FILE", "/run/vesk/alive");
    // sysconf gives -1 when it has no answer; the fallback keeps the rate above zero.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    platform.clockTicksPerSecond = ticks > 0 ? ticks : 100;
    return platform;
}
