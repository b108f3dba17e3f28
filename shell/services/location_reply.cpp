/*
 * Turns the JSON text of a location answer into a Reply, or into nothing. Size and status are
 * gates that refuse the whole answer; past them, a missing or wrongly typed member only falls back
 * to an empty text or 0, so one bad field does not cost the others.
 */
#include "shell/services/location_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace location {

namespace {

// Names are shown on the pages; control characters could reshape them.
QString withoutControls(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

double degrees(const QJsonValue &value, double limit)
{
    const double number = value.toDouble(0);
    return std::isfinite(number) && std::fabs(number) <= limit ? number : 0;
}

}  // namespace

std::optional<Reply> readReply(const QByteArray &output)
{
    // Tested before parsing, so that an oversized answer costs no parse.
    if (output.size() > replyLimit)
        return std::nullopt;
    // Unreadable text or an array at the top gives an empty object here, which then fails the
    // status test.
    const QJsonObject object = QJsonDocument::fromJson(output).object();
    if (object.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return std::nullopt;
    Reply reply;
    reply.timeZone = object.value(QStringLiteral("timezone")).toString().toUtf8();
    reply.city = withoutControls(object.value(QStringLiteral("city")).toString());
    reply.country = withoutControls(object.value(QStringLiteral("country")).toString());
    reply.latitude = degrees(object.value(QStringLiteral("lat")), 90);
    reply.longitude = degrees(object.value(QStringLiteral("lon")), 180);
    return reply;
}

}  // namespace location
