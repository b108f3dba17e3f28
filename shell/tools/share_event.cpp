/*
 * Reads one JSON line into a ShareEvent, setting just the fields whose keys are present, so an
 * absent key leaves its optional empty and stays distinct from an empty list, 0 or empty text.
 */
#include "shell/tools/share_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ShareEvent parseShareEvent(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    ShareEvent event;
    if (const auto urls = object.constFind(QStringLiteral("urls")); urls != object.constEnd()) {
        QStringList list;
        for (const QJsonValue &url : urls->toArray())
            list.append(url.toVariant().toString());
        event.urls = list;
    }
    // A present value of another type still sets the field: "viewers":"3" gives 0, because toInt()
    // does not convert text.
    if (const auto viewers = object.constFind(QStringLiteral("viewers")); viewers != object.constEnd())
        event.viewers = viewers->toInt();
    if (const auto error = object.constFind(QStringLiteral("error")); error != object.constEnd())
        event.error = error->toVariant().toString();
    return event;
}
