#pragma once
// Image provider "qr": image://qr/<text> is the QR code of the text, black
// on white, as wide as the item asks (600 pixels when it does not say).
#include <QImage>
#include <QQuickImageProvider>

class QrProvider : public QQuickImageProvider {
public:
    QrProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
