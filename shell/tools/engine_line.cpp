/*
 * Turns one line of engine output into an EngineLine. The id is settled first, and without a
 * usable one the default Unusable answer goes back. After that a true "done" wins over "data"; a
 * line with neither keeps its id but stays Unusable.
 */
#include "shell/tools/engine_line.h"

#include <cmath>
#include <limits>

#include <QJsonDocument>
#include <QJsonObject>

EngineLine parseEngineLine(const QByteArray &line)
{
    // Broken JSON and a top-level array both become an empty object here, so they end as id 0
    // without an error path of their own.
    const QJsonObject object = QJsonDocument::fromJson(line.trimmed()).object();
    EngineLine parsed;
    const QJsonValue id = object.value(QStringLiteral("id"));
    const double number = id.toDouble();
    // Checked before the conversion: a double out of int's range is no id.
    if (id.isDouble() && std::trunc(number) == number && number >= std::numeric_limits<int>::min()
        && number <= std::numeric_limits<int>::max())
        parsed.id = static_cast<int>(number);
    if (parsed.id == 0)
        return parsed;
    // toBool() is false for anything but a JSON true, so "done":"yes" falls through to the data
    // branch.
    if (object.value(QStringLiteral("done")).toBool()) {
        parsed.kind = EngineLine::Kind::Done;
        parsed.ok = object.value(QStringLiteral("ok")).toBool();
    } else if (const QJsonValue data = object.value(QStringLiteral("data")); data.isObject()) {
        parsed.kind = EngineLine::Kind::Data;
        parsed.data = data.toObject().toVariantMap();
    }
    return parsed;
}
