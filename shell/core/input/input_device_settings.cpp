/*
 * Splits a range text at its comma; "900,abc" becomes 900 by 0, which PenInput::tryNode later
 * refuses because a maximum must exceed its minimum.
 */
#include "shell/core/input/input_device_settings.h"

#include <QByteArray>
#include <QList>

#include "common/decimal.h"

std::optional<QSize> penRangeFrom(QByteArrayView value)
{
    const QList<QByteArray> parts = value.toByteArray().split(',');
    if (parts.size() != 2)
        return std::nullopt;
    return QSize(decimal::parse<int>(QByteArrayView(parts[0])).value_or(0),
                 decimal::parse<int>(QByteArrayView(parts[1])).value_or(0));
}
