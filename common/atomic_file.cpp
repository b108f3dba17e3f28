#include "common/atomic_file.h"

#include <QFile>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "common/unique_fd.h"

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

bool writeAtomically(const QString &target, const QString &temporary, const ContentWriter &write)
{
    const QByteArray temporaryName = QFile::encodeName(temporary);
    ::unlink(temporaryName.constData());
    UniqueFd fd(::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return false;
    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        fd.reset();
        ::unlink(temporaryName.constData());
        return false;
    }
    fd.release();  // the file closes it
    // The data must be on disk before the rename makes it the file's content,
    // or a power cut could leave an empty file under the old name.
    const bool written = write(file) && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        ::unlink(temporaryName.constData());
        return false;
    }
    return replaceWith(temporary, target);
}

bool writeAtomically(const QString &target, const ContentWriter &write)
{
    return writeAtomically(target, temporarySibling(target), write);
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return writeAtomically(path, [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); });
}

}  // namespace files
