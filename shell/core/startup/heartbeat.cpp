#include "shell/core/startup/heartbeat.h"

#include <QFile>

Heartbeat::Heartbeat(const QString &path, int intervalMs) : path_(path)
{
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { beat(); });
    beat();
    timer_.start();
}

void Heartbeat::beat()
{
    touch(path_);
}

void Heartbeat::touch(const QString &path)
{
    // A missing folder is not an error: the supervisor creates it when it watches.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("1");
}
