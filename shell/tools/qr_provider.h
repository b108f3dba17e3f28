#pragma once
// Image provider "qr": image://qr/<text> is the QR code of the text, black
// on white, as wide as the item asks (600 pixels when it does not say).
#include <QByteArray>
#include <QImage>
#include <QQuickImageProvider>

class QrProvider : public QQuickImageProvider {
public:
    QrProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The bytes the code holds for an image id: percent escapes decoded,
    // then read as UTF-8 (bad bytes become U+FFFD).
    static QByteArray textOf(const QString &id);
};
