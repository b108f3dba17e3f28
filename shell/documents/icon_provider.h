#pragma once
// Image provider "icons" for file kinds. The icons are not drawn yet: every
// request yields an empty image.
#include <QImage>
#include <QQuickImageProvider>

class IconProvider : public QQuickImageProvider {
public:
    IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &, QSize *size, const QSize &) override
    {
        if (size)
            *size = QSize();
        return QImage();
    }
};
