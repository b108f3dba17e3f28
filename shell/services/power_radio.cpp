/*
 * Runs nmcli anew for each call and keeps no state between calls.
 */
#include "shell/services/power_radio.h"

#include "shell/services/child_runner.h"

bool wifiRadioOn(const QString &nmcli)
{
    QByteArray output;
    const int status = runCommand({nmcli, QStringLiteral("radio"), QStringLiteral("wifi")}, 5000, &output);
    // Testing only the beginning allows for the newline behind the word.
    return status == 0 && output.startsWith("enabled");
}

bool setWifiRadio(const QString &nmcli, bool on)
{
    return runCommand({nmcli, QStringLiteral("radio"), QStringLiteral("wifi"), on ? QStringLiteral("on") : QStringLiteral("off")},
                      10000)
        == 0;
}
