/*
 * Serves pixels of the panel as images for the scene. The id is parsed into a rectangle, and
 * copyRect cuts that to the panel and copies it under the lock. An id that names no rectangle
 * yields the whole panel.
 */
#include "bridge/framebuffer_provider.h"

#include "bridge/panel_framebuffer.h"
#include "common/decimal.h"

std::optional<QRect> parseTileId(const QString &id)
{
    // Without a "?" indexOf gives -1, and left(-1) keeps the whole string.
    const QString path = id.left(id.indexOf(QLatin1Char('?')));
    if (!path.startsWith(QLatin1String("t/")))
        return std::nullopt;
    const QStringList fields = path.mid(2).split(QLatin1Char('/'));
    if (fields.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = decimal::parse<int>(QByteArrayView(fields[i].toLatin1())).value_or(0);
    return QRect(values[0], values[1], values[2], values[3]);
}

FramebufferProvider::FramebufferProvider(PanelFramebuffer &panel)
    : QQuickImageProvider(QQuickImageProvider::Image), panel_(panel)
{
}

QImage FramebufferProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QImage image = panel_.copyRect(parseTileId(id).value_or(panel_.panelRect()));
    if (size)
        *size = image.size();
    return image;
}
