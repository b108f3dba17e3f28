/*
 * Numbers the pages of a job from one and saves each as a JPEG, keeping the paths of those that
 * were saved.
 */
#include "shell/tools/jpeg_pages.h"

namespace {

constexpr int jpegQuality = 92;

}  // namespace

QString jpegPagePath(const QString &dataFolder, int number)
{
    return QStringLiteral("%1/job/page-%2.jpg").arg(dataFolder).arg(number, 3, 10, QLatin1Char('0'));
}

bool JpegPageStep::writePage(const QImage &image)
{
    // The counter moves before the save, so a failed page still uses up its number.
    const QString path = jpegPagePath(dataFolder_, ++counter_);
    const QImage page = colour_ ? image : image.convertToFormat(QImage::Format_Grayscale8);
    if (!page.save(path, "JPEG", jpegQuality))
        return false;
    pages_.append(path);
    return true;
}
