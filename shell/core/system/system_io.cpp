#include "shell/core/system/system_io.h"

#include <QFile>

namespace systemio {

QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    // A small sysfs or tmpfs file can still refuse the data when it is flushed.
    return file.flush() && written;
}

}  // namespace systemio
