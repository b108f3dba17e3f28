#pragma once
// Image provider "icons": ids are a kind, a "/" and a label (pdf/A4,
// folder). Icons are painted once per id and size and then served from a
// cache; the cache and the sizes it holds are bounded, as QML may ask for any
// sourceSize.
#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>

class IconProvider : public QQuickImageProvider {
public:
    // Larger requests are painted at this many pixels a side.
    static constexpr int maxSide = 1024;
    // Room for a few hundred list-sized icons.
    static constexpr qsizetype defaultCacheBytes = 32 * 1024 * 1024;

    explicit IconProvider(qsizetype cacheBytes = defaultCacheBytes);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QMutex mutex;  // guards the cache and the painting
    QCache<QString, QImage> cache;
};
