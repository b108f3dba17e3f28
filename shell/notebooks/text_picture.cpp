/*
 * Renders typed text into an image and loads image files, both as premultiplied ARGB and both
 * giving a null image on failure. Each path checks sizes before its costly step: text is measured
 * with font metrics before its raster is allocated, and a file's stated size is tested before
 * decoding. The text path also snaps its ink to a small palette.
 */
#include "shell/notebooks/text_picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace notebook {

QColor textPenColour(const QColor &colour)
{
    const QColor hsv = colour.toHsv();
    const int hue = hsv.hsvHue();
    const int saturation = hsv.hsvSaturation();
    const int value = hsv.value();
    // This has to come before the next test, which would turn white, with its saturation of 0,
    // into black.
    if (saturation < 40 && value >= 245)
        return colour;
    // Greys that get this far return here, so the hue of -1 that Qt gives them never reaches the
    // hue tests.
    if (saturation < 50 || value < 70)
        return QColor(0, 0, 0);
    if (hue < 15 || hue >= 300)
        return QColor(224, 0, 0);
    if (hue < 70)
        return QColor(224, 108, 0);
    if (hue < 165)
        return QColor(0, 255, 0);
    return QColor(0, 0, 255);
}

QImage renderTextPicture(const QString &text, const QColor &colour, double px, const QString &family,
                         double wrapWidth)
{
    const QString s = text.trimmed();
    // The negated comparison also catches a NaN, before lround sees it.
    if (s.isEmpty() || !(px <= kMostTextPixelSize))
        return {};
    QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
    font.setPixelSize(std::max(int(std::lround(px)), 8));
    const int flags = Qt::AlignLeft | Qt::TextWordWrap;
    const QRectF box = QFontMetricsF(font).boundingRect(QRectF(0, 0, wrapWidth, 1000000), flags, s);
    const double bw = box.width();
    const double bh = box.height();
    const int w = int(std::ceil(bw)) + 8;
    const int h = int(std::ceil(bh)) + 8;
    // A side of 8 is the two margins alone: nothing was measured.
    if (w <= 8 || h <= 8 || h > kMostTextPictureHeight || w > kMostTextPictureHeight)
        return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::TextAntialiasing | QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(textPenColour(colour));
    painter.drawText(QRectF(4, 4, bw + 1, bh + 1), flags, s);
    return image;
}

QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize stated = reader.size();
    // The product needs 64 bits: 100000 x 100000 would overflow an int.
    if (!stated.isValid() || qint64(stated.width()) * stated.height() > kMostPicturePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > kPictureSide || image.height() > kPictureSide)
        image = image.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace notebook
