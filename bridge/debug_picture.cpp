#include "bridge/debug_picture.h"

#include <QFile>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

bool saveDebugPicture(const QImage &image, const QString &tempPath, const QString &finalPath)
{
    // The bridge runs as root and the picture lies in a folder anyone can
    // write to: whatever sits at the temporary name (a planted link, say) is
    // removed and the file created anew, never opened through a link.
    const QByteArray temp = QFile::encodeName(tempPath);
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    const bool saved = image.save(&file, "PNG");
    file.close();
    if (!saved || std::rename(temp.constData(), QFile::encodeName(finalPath).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}
