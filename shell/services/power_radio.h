#pragma once
// The Wi-Fi radio switched through NetworkManager's command-line client,
// for the sleep cycle: the radio goes off while the tablet sleeps.
#include <QString>

// The radio is enabled; false also when nmcli fails or takes over 5 s.
bool wifiRadioOn(const QString &nmcli);
// The radio was switched as asked, within 10 s.
bool setWifiRadio(const QString &nmcli, bool on);
