#include "shell/core/common/atomic_file.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace files {

QString temporarySibling(const QString &path)
{
    return path + QStringLiteral(".tmp");
}

bool replaceWith(const QString &temporary, const QString &target)
{
    // QFile::rename refuses an existing target; the POSIX rename replaces it
    // atomically, which is the whole point here.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(temporary);
    return false;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QString temporary = temporarySibling(path);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The data must be on disk before the rename makes it the file's content,
    // or a power cut could leave an empty file under the old name.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(temporary);
        return false;
    }
    return replaceWith(temporary, path);
}

}  // namespace files
