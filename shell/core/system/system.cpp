/*
 * Reads battery, network and boot facts from small text files below the paths in platform_.
 * Battery, charging and network are kept as members, refreshed once in the constructor and then by
 * a timer, and signalled only on a change. slot and version keep nothing and read their files on
 * each call. Where no usable reading is found, defaults such as -1, "offline", "?" and "dev" are
 * given.
 */
#include "shell/core/system/system.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#include "shell/core/system/system_io.h"

namespace {

const QString mainBattery = QStringLiteral("max77818_battery");

struct PowerStatus {
    // -1 means that no battery was found; 0 is a real reading.
    int battery = -1;
    bool charging = false;
};

PowerStatus readPowerStatus(const QString &folder)
{
    QStringList names;
    // QDir takes an empty path as the current directory, so an unset folder must not be listed.
    if (!folder.isEmpty())
        names = QDir(folder).entryList(QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Unsorted);
    // The tablet's own fuel gauge is asked first even when the listing misses it.
    names.removeAll(mainBattery);
    // Any listed copy was removed just above, so the name stands in the list exactly once.
    names.prepend(mainBattery);

    for (const QString &name : std::as_const(names)) {
        if (name.contains(QStringLiteral("marker")))
            continue;  // the pen's battery, not the tablet's
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path))
            continue;
        // Chargers are listed beside batteries and have another type.
        if (systemio::readTrimmed(path + QStringLiteral("/type")) != QStringLiteral("Battery"))
            continue;
        bool isNumber = false;
        const int capacity = systemio::readTrimmed(path + QStringLiteral("/capacity")).toInt(&isNumber, 10);
        // A battery without a numeric capacity is passed over, not reported as 0, so a later one
        // can still answer.
        if (!isNumber)
            continue;
        const QString status = systemio::readTrimmed(path + QStringLiteral("/status"));
        // The first usable battery decides. "Full" counts as charging, so the flag stays on when
        // charging completes.
        return {capacity, status == QStringLiteral("Charging") || status == QStringLiteral("Full")};
    }
    return {};
}

bool interfaceUp(const QString &netDir, const QString &name)
{
    return systemio::readTrimmed(netDir + QLatin1Char('/') + name + QStringLiteral("/operstate")) == QStringLiteral("up");
}

QString readNetwork(const QString &netDir)
{
    const QStringList names = QDir(netDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        // Wi-Fi is looked for first, so it is the answer when a USB link is up as well.
        if (name.startsWith(QStringLiteral("wlan")) && interfaceUp(netDir, name))
            return QStringLiteral("Wi-Fi");
    }
    if (interfaceUp(netDir, QStringLiteral("usb0")) || interfaceUp(netDir, QStringLiteral("usb1")))
        return QStringLiteral("USB");
    return QStringLiteral("offline");
}

}  // namespace

System::System(SystemPlatform platform, QObject *parent) : QObject(parent), platform_(std::move(platform))
{
    // Runs before the timer starts, so the properties hold real readings from the outset and not
    // only after the first 30 seconds.
    refreshStatus();
    statusTimer_.setInterval(30000);
    connect(&statusTimer_, &QTimer::timeout, this, &System::refreshStatus);
    statusTimer_.start();
}

void System::refreshStatus()
{
    const PowerStatus power = readPowerStatus(platform_.powerSupplyDir);
    const QString network = readNetwork(platform_.netDir);
    if (power.battery == battery_ && power.charging == charging_ && network == network_)
        return;
    // Stored before the signal, so a handler that reads the properties gets the new values; one
    // signal covers a change in several of them.
    battery_ = power.battery;
    charging_ = power.charging;
    network_ = network;
    emit statusChanged();
}

QString System::slot() const
{
    const QStringList tokens = systemio::readTrimmed(platform_.cmdlinePath).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        // The equals sign matters: tokens such as "rootwait" or "rootfstype=ext4" must not match.
        if (!token.startsWith(QStringLiteral("root=")))
            continue;
        // Skips the five characters of "root=", so "root=/dev/mmcblk0p2" leaves "/dev/mmcblk0p2"
        // and gives "A".
        const QString device = token.mid(5);
        if (device == QStringLiteral("/dev/mmcblk0p2") || device == QStringLiteral("PARTLABEL=root_a"))
            return QStringLiteral("A");
        if (device == QStringLiteral("/dev/mmcblk0p3") || device == QStringLiteral("PARTLABEL=root_b"))
            return QStringLiteral("B");
    }
    // Reached when no root= token names a known partition. A stored "b" is returned as "B".
    const QString part = systemio::readTrimmed(platform_.lpgprDir + QStringLiteral("/root_part")).toUpper();
    return part.isEmpty() ? QStringLiteral("?") : part;
}

QString System::version() const
{
    const QString text = systemio::readTrimmed(rootDir() + QStringLiteral("/VERSION"));
    return text.isEmpty() ? QStringLiteral("dev") : text;
}
