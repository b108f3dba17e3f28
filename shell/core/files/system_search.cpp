// The System object's file search: each search walks Documents on a
// low-priority thread of its own and reports back on the GUI thread.
#include <QThread>

#include "shell/core/files/file_search.h"
#include "shell/core/system/system.h"

void System::searchFiles(const QString &query)
{
    const QStringList words = filesearch::searchWords(query);
    const QString documents = documentsDir();
    const QString cache = dataDir() + QStringLiteral("/.search");
    // The worker touches nothing of this object but the queued emit; the
    // object lives for the whole run.
    QThread *worker = QThread::create([this, query, words, documents, cache] {
        const QVariantList results = filesearch::findFiles(words, documents, cache);
        QMetaObject::invokeMethod(
            this, [this, query, results] { emit filesFound(query, results); }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}
