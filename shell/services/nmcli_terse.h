#pragma once
// Readers of nmcli's terse output ("-t -f ..."): one record per line, fields
// split at colons, a backslash making the next character literal. Pure
// functions of their input, so the Wi-Fi service stores what they return
// only when the query succeeded.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace nmcli {

// The fields of one terse record; always at least one.
QStringList splitTerse(const QString &line);

// Output of "-t -f WIFI general": the radio is on.
bool readRadioState(const QString &output);

// Output of "-t -f NAME,TYPE connection show": names of the Wi-Fi profiles,
// in output order, duplicates kept.
QStringList readSavedNames(const QString &output);

struct NetworkList {
    QVariantList networks;  // maps "ssid", "signal", "secure", "saved", "active", in display order
    QString inUse;          // SSID of the access point in use, empty when none
};

// Output of "-t -f IN-USE,SSID,SIGNAL,SECURITY device wifi list": one record
// per SSID (its first line), marked saved when a profile has its name.
NetworkList readNetworks(const QString &output, const QStringList &savedNames);

// Whether record a is shown before record b: the network in use first, then
// the stronger signal.
bool networkOrder(const QVariantMap &a, const QVariantMap &b);

}  // namespace nmcli
