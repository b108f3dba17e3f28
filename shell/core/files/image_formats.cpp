/*
 * Qt's list of readable formats is filtered once into lower-case suffixes, and the suffix test is
 * a lookup in that list.
 */
#include "shell/core/files/image_formats.h"

#include <QImageReader>

namespace files {

namespace {

QStringList readableFormats()
{
    static const QStringList hidden = {
        QStringLiteral("cur"), QStringLiteral("ico"), QStringLiteral("icns"), QStringLiteral("xbm"),
        QStringLiteral("xpm"), QStringLiteral("pbm"), QStringLiteral("pgm"), QStringLiteral("ppm"),
        QStringLiteral("svgz"), QStringLiteral("pic"), QStringLiteral("wbmp"),
    };
    QStringList formats;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format).toLower();
        // The second test drops formats that differ only in case, since both lower to the same
        // name.
        if (!hidden.contains(name) && !formats.contains(name))
            formats.append(name);
    }
    // An alias is added only beside its long form, so a format Qt cannot read does not gain one.
    if (formats.contains(QStringLiteral("jpeg")) && !formats.contains(QStringLiteral("jpg")))
        formats.append(QStringLiteral("jpg"));
    if (formats.contains(QStringLiteral("tiff")) && !formats.contains(QStringLiteral("tif")))
        formats.append(QStringLiteral("tif"));
    return formats;
}

}  // namespace

const QStringList &imageFormats()
{
    // The search workers ask too; a function-local static is built exactly once.
    static const QStringList formats = readableFormats();
    return formats;
}

bool isImageSuffix(const QString &suffix)
{
    // The comparison is case-sensitive: "PNG" would not be found.
    return imageFormats().contains(suffix);
}

}  // namespace files
