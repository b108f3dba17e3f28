#include "shell/tools/qr_provider.h"

#include <algorithm>

#include <QPainter>

#include <qrcodegen/qrcodegen.hpp>

#include "shell/tools/qr_text.h"

namespace {
constexpr int defaultSide = 600;
constexpr int quietModules = 8;  // four on each side
}  // namespace

QImage QrProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const int side = requestedSize.width() > 0 ? requestedSize.width() : defaultSide;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QByteArray text = qrText(id);
    if (!text.isEmpty()) {
        try {
            // Handed over zero-terminated: an escaped zero byte ends the text.
            const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.constData(), qrcodegen::QrCode::Ecc::LOW);
            const int n = code.getSize();
            const int cell = std::max(1, side / (n + quietModules));
            const int offset = (side - n * cell) / 2;
            QPainter painter(&image);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (code.getModule(x, y))
                        painter.fillRect(offset + x * cell, offset + y * cell, cell, cell, Qt::black);
        } catch (...) {
            // A text too long for any version stays a white picture.
            image.fill(Qt::white);
        }
    }
    if (size)
        *size = image.size();
    return image;
}
