#include "bridge/debug_picture.h"

#include "common/atomic_file.h"

bool saveDebugPicture(const QImage &image, const QString &tempPath, const QString &finalPath)
{
    // The bridge runs as root and the picture lies in a folder anyone can
    // write to: the atomic replacement never writes through whatever sits at
    // the temporary name (a planted link, say).
    return files::writeAtomically(finalPath, tempPath, [&image](QIODevice &file) { return image.save(&file, "PNG"); });
}
