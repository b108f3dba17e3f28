#pragma once
// Image provider "qr". QR encoding is not built yet: every request yields an
// empty image.
#include <QImage>
#include <QQuickImageProvider>

class QrProvider : public QQuickImageProvider {
public:
    QrProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &, QSize *size, const QSize &) override
    {
        if (size)
            *size = QSize();
        return QImage();
    }
};
