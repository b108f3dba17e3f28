/*
 * Encodes the picture in memory first and hands the bytes to the atomic writer only on success, so
 * a failed encoding never touches path.
 */
#include "shell/notebooks/png_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include "common/atomic_file.h"

namespace notebook {

bool writePng(const QString &path, const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    if (!writer.write(image))
        return false;
    return files::writeFileAtomically(path, bytes);
}

}  // namespace notebook
