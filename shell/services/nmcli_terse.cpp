/*
 * Turns nmcli's line-based output into flags, names and network maps. The text is cut into lines,
 * blank ones are skipped, and each line is split into fields with the escapes resolved; a record
 * with too few fields is passed over without an error. The list of networks needs the saved names
 * as input, so that query has to be read first.
 */
#include "shell/services/nmcli_terse.h"

#include <QSet>

#include <algorithm>

namespace nmcli {

namespace {

QStringList records(const QString &output)
{
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Text that is not a whole decimal number counts as 0, so the network stays in the list with the
// weakest rank.
int readSignal(const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

QStringList splitTerse(const QString &line)
{
    QStringList fields;
    QString current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // The escaped character is taken as it is and skipped by the loop, so a\:b:c gives the two
        // fields a:b and c. A backslash at the very end has nothing to escape and stays.
        if (c == QLatin1Char('\\')) {
            if (i + 1 < line.size())
                current += line.at(++i);
            else
                current += c;
        } else if (c == QLatin1Char(':')) {
            fields << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // What follows the last colon is a field even when empty: a: gives two fields.
    fields << current;
    return fields;
}

bool readRadioState(const QString &output)
{
    // The line ends in a newline, which would spoil an exact comparison.
    return output.trimmed() == QLatin1String("enabled");
}

QStringList readSavedNames(const QString &output)
{
    QStringList names;
    for (const QString &line : records(output)) {
        const QStringList fields = splitTerse(line);
        // A substring is enough here, as it matches types such as 802-11-wireless.
        if (fields.size() >= 2 && fields.at(1).contains(QLatin1String("wireless")))
            names << fields.at(0);
    }
    return names;
}

NetworkList readNetworks(const QString &output, const QStringList &savedNames)
{
    NetworkList list;
    QSet<QString> seen;
    for (const QString &line : records(output)) {
        const QStringList fields = splitTerse(line);
        if (fields.size() < 4 || fields.at(1).isEmpty())
            continue;
        const QString &ssid = fields.at(1);
        const bool active = fields.at(0).trimmed() == QLatin1String("*");
        // The mark counts even on a repeated SSID whose record is the
        // earlier line's.
        if (active)
            list.inUse = ssid;
        // Several access points can share an SSID, and the first line wins even over a stronger
        // one: Home at 60 followed by Home at 80 gives one entry with signal 60.
        if (seen.contains(ssid))
            continue;
        seen.insert(ssid);
        // An open network has an empty field or two dashes here; any other text, such as WPA2,
        // makes it secure.
        const QString security = fields.at(3).trimmed();
        list.networks << QVariantMap{
            {QStringLiteral("ssid"), ssid},
            {QStringLiteral("signal"), readSignal(fields.at(2))},
            {QStringLiteral("secure"), !security.isEmpty() && security != QLatin1String("--")},
            {QStringLiteral("saved"), savedNames.contains(ssid)},
            {QStringLiteral("active"), active},
        };
    }
    // A stable sort keeps networks of equal rank in the order nmcli listed them.
    std::stable_sort(list.networks.begin(), list.networks.end(),
                     [](const QVariant &a, const QVariant &b) { return networkOrder(a.toMap(), b.toMap()); });
    return list;
}

// The network in use wins whatever its signal, so an active one at 30 comes before another at 90.
// Equal records give false both ways round, as the sort requires.
bool networkOrder(const QVariantMap &a, const QVariantMap &b)
{
    const bool activeA = a.value(QStringLiteral("active")).toBool();
    const bool activeB = b.value(QStringLiteral("active")).toBool();
    if (activeA != activeB)
        return activeA;
    return a.value(QStringLiteral("signal")).toInt() > b.value(QStringLiteral("signal")).toInt();
}

}  // namespace nmcli
