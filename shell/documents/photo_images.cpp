/*
 * Turns a photo into the pixels and names that its cached copies need. loadFitted gives an
 * upright, opaque picture no larger than a box, and enhanceImage recolours a picture pixel by
 * pixel. The other functions work out the panel box, the cache name, the thumbnail's path, the
 * queue order and whether a JPEG can be its own large copy. Nothing is kept between calls.
 */
#include "shell/documents/photo_images.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStringList>

#include <array>
#include <cmath>

namespace photos {
namespace {

// Clamping comes first, so the result is always a valid colour level and table index; 97.86 gives
// 98 and 269.06 gives 255.
int roundedLevel(double value)
{
    if (value < 0)
        return 0;
    if (value > 255)
        return 255;
    return int(value + 0.5);
}

std::array<int, 256> toneTable()
{
    std::array<int, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        const double y = 0.98 * x + 0.02 * x * x * (3 - 2 * x);
        table[size_t(i)] = roundedLevel(y * 255);
    }
    return table;
}

}  // namespace

QSize panelBox(QSize screen)
{
    return QSize(int(std::lround(screen.width() * 267.0 / 229.0)), int(std::lround(screen.height() * 267.0 / 229.0)));
}

QImage loadFitted(const QString &path, QSize box)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    } else {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    // Without this test a small photo would be enlarged, since scaled() fills the box in either
    // direction.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage enhanceImage(const QImage &image)
{
    const std::array<int, 256> tone = toneTable();
    // The converted image may still share its pixels with the argument; scanLine() detaches it, so
    // the caller's picture stays unchanged.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // For (200, 100, 50) the brightness is 124.2 and the tone 124. Red becomes 124 + 1.08
            // × 75.8 = 205.9 and blue 43.9, which leaves 97.9 for green, so the pixel is (206, 98,
            // 44).
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            const double toned = tone[size_t(roundedLevel(luma))];
            const double r2 = toned + 1.08 * (r - luma);
            const double b2 = toned + 1.08 * (b - luma);
            // Green takes up what red and blue moved, so the brightness stays.
            const double g2 = (toned - 0.299 * r2 - 0.114 * b2) / 0.587;
            line[x] = qRgb(roundedLevel(r2), roundedLevel(g2), roundedLevel(b2));
        }
    }
    return out;
}

bool isDirectJpeg(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
        return false;
    const QSize size = QImageReader(path).size();
    // An unreadable file reports -1 × -1, which would pass the upper limits alone.
    return size.width() >= 0 && size.width() <= bigBox.width() && size.height() >= 0 &&
           size.height() <= bigBox.height();
}

QString cacheName(const QString &path)
{
    const QFileInfo info(path);
    // Times count in whole seconds, so a rewrite within the same second that keeps the size also
    // keeps the name.
    const QString key = info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        QString::number(info.lastModified().toSecsSinceEpoch()) + QStringLiteral("|v5");
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

QString thumbPathOf(const QString &enhancedPath)
{
    // Cuts four characters without looking at them, so the path must end in ".jpg".
    return enhancedPath.chopped(4) + QStringLiteral("-t.jpg");
}

QStringList queueAhead(const QStringList &queue, const QStringList &wanted)
{
    QStringList next;
    for (const QString &path : wanted) {
        if (!path.isEmpty() && !next.contains(path))
            next.append(path);
    }
    for (const QString &path : queue) {
        if (!next.contains(path))
            next.append(path);
    }
    return next;
}

}  // namespace photos
