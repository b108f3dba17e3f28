// nmcli's terse output as the Wi-Fi service reads it: any text through the
// three readers. Properties: a line yields one field more than it has
// unescaped colons; fields escaped and joined split back into themselves;
// the network list holds each SSID once, never more records than lines,
// in display order, each record with its five keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <QSet>

#include <algorithm>

#include "fuzz/support/fuzz_support.h"
#include "shell/services/nmcli_terse.h"

namespace {

QString escaped(const QString &field)
{
    QString text = field;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char(':'), QLatin1String("\\:"));
    return text;
}

qsizetype unescapedColons(const QString &line)
{
    qsizetype colons = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('\\'))
            ++i;
        else if (line.at(i) == QLatin1Char(':'))
            ++colons;
    }
    return colons;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const QStringList saved = nmcli::readSavedNames(QString::fromStdString(input.ConsumeRandomLengthString(512)));
    const QString output = QString::fromStdString(input.ConsumeRemainingBytesAsString());
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    for (const QString &line : lines) {
        const QStringList fields = nmcli::splitTerse(line);
        VESK_FUZZ_CHECK(fields.size() == unescapedColons(line) + 1, "a field too many or too few");
        QStringList escapedFields;
        for (const QString &field : fields)
            escapedFields << escaped(field);
        VESK_FUZZ_CHECK(nmcli::splitTerse(escapedFields.join(QLatin1Char(':'))) == fields,
                        "escaped fields do not split back into themselves");
    }

    (void)nmcli::readRadioState(output);
    VESK_FUZZ_CHECK(nmcli::readSavedNames(output).size() <= lines.size(), "more saved names than lines");

    const nmcli::NetworkList list = nmcli::readNetworks(output, saved);
    VESK_FUZZ_CHECK(list.networks.size() <= lines.size(), "more networks than lines");
    QSet<QString> ssids;
    for (const QVariant &entry : list.networks) {
        const QVariantMap record = entry.toMap();
        VESK_FUZZ_CHECK(record.size() == 5, "a record without its five keys");
        const QString ssid = record.value(QStringLiteral("ssid")).toString();
        VESK_FUZZ_CHECK(!ssid.isEmpty() && !ssids.contains(ssid), "an empty or repeated SSID");
        ssids.insert(ssid);
        VESK_FUZZ_CHECK(record.value(QStringLiteral("saved")).toBool() == saved.contains(ssid), "saved mark wrong");
    }
    VESK_FUZZ_CHECK(list.inUse.isEmpty() || ssids.contains(list.inUse), "the network in use has no record");
    const bool ordered = std::is_sorted(list.networks.begin(), list.networks.end(), [](const QVariant &a, const QVariant &b) {
        return nmcli::networkOrder(a.toMap(), b.toMap());
    });
    VESK_FUZZ_CHECK(ordered, "networks out of display order");
    return 0;
}
