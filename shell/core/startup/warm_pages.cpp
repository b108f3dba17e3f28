/*
 * Compiles the named pages of a folder one after another and reports the count and the elapsed
 * time on stderr. Nothing is instantiated, and each component is dropped after its check.
 */
#include "shell/core/startup/warm_pages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#include <QUrl>

#include <cstdio>

namespace warmpages {

int warm(QQmlEngine &engine, const QStringList &names, const QString &qmlDir)
{
    QElapsedTimer timer;
    timer.start();
    int prepared = 0;
    for (const QString &name : names) {
        const QString file = qmlDir + QLatin1Char('/') + name + QStringLiteral(".qml");
        // A name without a file is skipped without a message and is not counted.
        if (!QFileInfo::exists(file))
            continue;
        // PreferSynchronous asks for the load to complete within this call, as its status is read
        // right after.
        QQmlComponent component(&engine, QUrl::fromLocalFile(file), QQmlComponent::PreferSynchronous);
        if (component.isError()) {
            std::fprintf(stderr, "[vesk] warm %s: %s\n", name.toLocal8Bit().constData(),
                         component.errorString().trimmed().toLocal8Bit().constData());
        } else {
            ++prepared;
        }
    }
    std::fprintf(stderr, "[perf] %d page(s) prepared in %lld ms\n", prepared, static_cast<long long>(timer.elapsed()));
    return prepared;
}

}  // namespace warmpages
