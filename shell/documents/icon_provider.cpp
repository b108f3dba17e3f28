/*
 * Turns an image id into a finished icon: the size is settled first, as it forms part of the cache
 * key, and a miss paints and stores under one lock.
 */
#include "shell/documents/icon_provider.h"

#include <QMutexLocker>

#include <algorithm>

#include "shell/documents/icon_painter.h"

IconProvider::IconProvider(qsizetype cacheBytes) : QQuickImageProvider(QQuickImageProvider::Image), cache(cacheBytes) {}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QSize wanted = requestedSize.width() > 0 && requestedSize.height() > 0 ? requestedSize : icons::designSize;
    wanted = QSize(std::min(wanted.width(), maxSide), std::min(wanted.height(), maxSide));
    const QString key = id + QLatin1Char('@') + QString::number(wanted.width()) + QLatin1Char('x') +
                        QString::number(wanted.height());

    QMutexLocker locker(&mutex);
    QImage icon;
    if (const QImage *cached = cache.object(key)) {
        icon = *cached;
    } else {
        const qsizetype slash = id.indexOf(QLatin1Char('/'));
        const QString kind = slash < 0 ? id : id.left(slash);
        const QString label = slash < 0 ? QString() : id.mid(slash + 1);
        icon = icons::paintIcon(kind, label, wanted);
        // The cache owns the new copy and deletes it at once when it costs more than the whole
        // cache, so the answer comes from icon, which shares its pixels.
        cache.insert(key, new QImage(icon), icon.sizeInBytes());
    }
    if (size)
        *size = icon.size();
    return icon;
}
