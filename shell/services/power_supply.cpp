/*
 * Picks the battery and the backlight out of the kernel's class folders and converts between raw
 * brightness and light levels. Both searches list the subfolders, read each through powerfiles and
 * return at the first usable number; otherwise the caller gets the struct's defaults. The
 * conversions undo each other up to rounding.
 */
#include "shell/services/power_supply.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "shell/services/power_files.h"

namespace {

const QString fuelGauge = QStringLiteral("max77818_battery");

}  // namespace

BatteryReading readBattery(const QString &classFolder)
{
    QStringList names = powerfiles::subfolders(classFolder);
    // Removing the name before prepending it keeps the gauge from being asked twice. It is tried
    // even when the folder does not list it; its type then reads as null and it is passed over.
    names.removeAll(fuelGauge);
    names.prepend(fuelGauge);
    for (const QString &name : names) {
        if (name.contains(QStringLiteral("marker")))
            continue;
        const QString entry = classFolder + QLatin1Char('/') + name;
        // The gauge is in the list even for an empty folder, and entry would then start at the
        // root.
        if (classFolder.isEmpty() || powerfiles::readTrimmed(entry + QStringLiteral("/type")) != QStringLiteral("Battery"))
            continue;
        const std::optional<int> capacity = powerfiles::toInt32(powerfiles::readTrimmed(entry + QStringLiteral("/capacity")));
        if (!capacity)
            continue;
        const QString status = powerfiles::readTrimmed(entry + QStringLiteral("/status"));
        return {*capacity, status == QStringLiteral("Charging") || status == QStringLiteral("Full")};
    }
    return {};
}

Backlight findBacklight(const QString &classFolder)
{
    for (const QString &name : powerfiles::subfolders(classFolder)) {
        const QString entry = classFolder + QLatin1Char('/') + name;
        const int max = powerfiles::toInt32(powerfiles::readTrimmed(entry + QStringLiteral("/max_brightness"))).value_or(0);
        if (max > 0)
            return {entry, max};
    }
    return {};
}

int lightLevelFromRaw(int raw, int maxBrightness)
{
    if (raw <= 0 || maxBrightness <= 0)
        return 0;
    const double level = (double(raw) / maxBrightness - 0.05) / 0.95 * 99 + 1;
    // A raw value under 5 % gives less than 1; the clamp keeps a lit panel from reading as off.
    return int(std::lround(std::clamp(level, 1.0, 100.0)));
}

int rawFromLightLevel(int level, int maxBrightness)
{
    if (level <= 0)
        return 0;
    if (level > 100)
        return maxBrightness;
    const double raw = maxBrightness * ((level - 1) * 0.95 / 99 + 0.05);
    // With a maximum of 4, level 1 gives 0.2, which would round to 0 and turn the light off.
    return std::max(1, int(std::lround(raw)));
}
