/*
 * Reads the state files of USB controllers and network links to tell whether a computer is
 * connected, and rewrites a gadget's binding file to reconnect it. Neither function keeps
 * anything: folders are listed afresh on each call, and reporting and waiting go through the
 * caller's hooks.
 */
#include "shell/services/usb_link.h"

#include "shell/services/power_files.h"

bool usbLinked(const QString &controllerFolder, const QString &netFolder)
{
    for (const QString &controller : powerfiles::subfolders(controllerFolder)) {
        if (powerfiles::readTrimmed(controllerFolder + QLatin1Char('/') + controller + QStringLiteral("/state"))
            == QStringLiteral("configured"))
            return true;
    }
    for (const QString &link : powerfiles::subfolders(netFolder)) {
        if (!link.startsWith(QStringLiteral("usb"), Qt::CaseInsensitive))
            continue;
        if (powerfiles::readTrimmed(netFolder + QLatin1Char('/') + link + QStringLiteral("/carrier")) == QStringLiteral("1"))
            return true;
    }
    return false;
}

bool checkUsbGadgets(const QString &gadgetFolder, const QString &controllerFolder, bool force, const GadgetReplug &replug)
{
    bool replugged = false;
    for (const QString &gadget : powerfiles::subfolders(gadgetFolder)) {
        const QString udcFile = gadgetFolder + QLatin1Char('/') + gadget + QStringLiteral("/UDC");
        // Read before the file is cleared, because this name is what binds the gadget again below.
        const QString controller = powerfiles::readTrimmed(udcFile);
        if (controller.isEmpty())
            continue;
        const QString state = powerfiles::readTrimmed(controllerFolder + QLatin1Char('/') + controller + QStringLiteral("/state"));
        // An empty state is no sign of a hang, so such a gadget is re-plugged only by force.
        const bool stuck = !state.isEmpty() && state != QStringLiteral("configured") && state != QStringLiteral("not attached");
        if (!force && !stuck)
            continue;
        replug.reportStuck(state.isEmpty() ? QStringLiteral("?") : state);
        powerfiles::writeFile(udcFile, "\n");
        // Holds the gadget unbound for half a second; the binding must not be written back before
        // this returns.
        replug.pause(500);
        powerfiles::writeFile(udcFile, controller.toLatin1() + '\n');
        replugged = true;
    }
    return replugged;
}
