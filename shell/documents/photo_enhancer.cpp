/*
 * Keeps a folder of enhanced JPEG copies of photos, made by one low-priority background thread.
 * enhance() queues the photos that lack a copy or a thumbnail, the worker takes them from the
 * front, writes their files and emits ready(). Lookups only check which files exist and give an
 * empty string until then. The queue and the stop flag are shared between threads and are touched
 * only under the mutex. With startPaused set, nothing is processed until resume() is called.
 */
#include "shell/documents/photo_enhancer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include "common/atomic_file.h"
#include "shell/documents/photo_images.h"

namespace {

// Change this when the copies must be made anew: a folder with another value is emptied at the
// next start.
const QByteArray cacheVersion = QByteArrayLiteral("5");

// A stale cache is cleared of its pictures and parts; the version file stays.
void resetCache(const QString &dir)
{
    QFile version(dir + QStringLiteral("/version"));
    // A missing or unreadable version file counts as stale too. Trimming removes the line end
    // written below.
    if (version.open(QIODevice::ReadOnly) && version.readAll().trimmed() == cacheVersion)
        return;
    QDir folder(dir);
    for (const QString &name : folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.part")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
    // Written after the clearing, so that an interrupted one is repeated at the next start.
    files::writeFileAtomically(version.fileName(), cacheVersion + '\n');
}

QSize screenOf(const QString &machineFile)
{
    QFile machine(machineFile);
    if (machine.open(QIODevice::ReadOnly) && QString::fromUtf8(machine.readAll()).toLower().contains(QLatin1String("chiappa")))
        return QSize(954, 1696);
    // Also the answer when the machine file cannot be read.
    return QSize(1620, 2160);
}

// Writes an enhanced copy under its ".part" name, then gives it its own;
// false when the photo cannot be read.
bool saveEnhanced(const QString &path, const QString &target, QSize box, int quality)
{
    const QImage fitted = photos::loadFitted(path, box);
    if (fitted.isNull())
        return false;
    const QImage enhanced = photos::enhanceImage(fitted);
    files::writeAtomically(target, target + QStringLiteral(".part"),
                           [&](QIODevice &file) { return enhanced.save(&file, "JPG", quality); });
    return true;
}

}  // namespace

PhotoEnhancer::PhotoEnhancer(const QString &cacheFolder, const Platform &platform) : dir(cacheFolder)
{
    QDir().mkpath(dir);
    // Has to come before the thread starts, or it could delete files the worker is writing.
    resetCache(dir);
    screenSize = screenOf(platform.machineFile);
    thread.reset(QThread::create([this] { workerLoop(); }));
    if (!platform.startPaused)
        resume();
}

PhotoEnhancer::~PhotoEnhancer()
{
    {
        QMutexLocker locker(&mutex);
        // Set under the mutex, so the worker cannot miss the wake-up between testing the flag and
        // going to sleep.
        stopping = true;
        wakeUp.wakeAll();
    }
    // The photo under way is finished first; a thread still running must not
    // be destroyed, so after the grace period it is waited for to the end.
    if (!thread->wait(QDeadlineTimer(5000)))
        thread->wait();
}

void PhotoEnhancer::resume()
{
    // Repeated calls do nothing, and a worker that has ended is not started again.
    if (!thread->isRunning() && !thread->isFinished())
        thread->start(QThread::LowPriority);
}

QString PhotoEnhancer::cachePath(const QString &path, bool big) const
{
    return dir + QLatin1Char('/') + photos::cacheName(path) + (big ? QStringLiteral("-big.jpg") : QStringLiteral(".jpg"));
}

QString PhotoEnhancer::thumb(const QString &path) const
{
    const QString thumbnail = photos::thumbPathOf(cachePath(path, false));
    return QFileInfo::exists(thumbnail) ? thumbnail : QString();
}

QString PhotoEnhancer::enhanced(const QString &path, bool big) const
{
    // Such a photo is shown from its own file; process() makes no big copy of it.
    if (big && photos::isDirectJpeg(path))
        return path;
    const QString copy = cachePath(path, big);
    return QFileInfo::exists(copy) ? copy : QString();
}

void PhotoEnhancer::enhance(const QStringList &paths)
{
    QStringList missing;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QString copy = cachePath(path, false);
        if (!QFileInfo::exists(copy) || !QFileInfo::exists(photos::thumbPathOf(copy)))
            missing.append(path);
    }
    QMutexLocker locker(&mutex);
    queue = photos::queueAhead(queue, missing);
    wakeUp.wakeAll();
}

QStringList PhotoEnhancer::waiting() const
{
    // The photo being processed is not in the list, since the worker has already taken it out.
    QMutexLocker locker(&mutex);
    return queue;
}

void PhotoEnhancer::process(const QString &path)
{
    const QString copy = cachePath(path, false);
    const QString big = cachePath(path, true);
    const QString thumbnail = photos::thumbPathOf(copy);
    // With the copy already there, only the thumbnail can be missing.
    if (QFileInfo::exists(copy)) {
        if (QFileInfo::exists(thumbnail))
            return;
        saveEnhanced(path, thumbnail, photos::thumbBox, 88);
        emit ready(path);
        return;
    }
    // An unreadable photo is dropped without ready() and is not queued again.
    if (!saveEnhanced(path, copy, photos::panelBox(screenSize), 90))
        return;
    saveEnhanced(path, thumbnail, photos::thumbBox, 88);
    if (!photos::isDirectJpeg(path))
        saveEnhanced(path, big, photos::bigBox, 90);
    emit ready(path);
}

void PhotoEnhancer::workerLoop()
{
    for (;;) {
        QString path;
        {
            QMutexLocker locker(&mutex);
            // A loop, since a wait can end while the queue is still empty.
            while (!stopping && queue.isEmpty())
                wakeUp.wait(&mutex);
            // Tested before taking a photo, so the rest of the queue is abandoned on shutdown.
            if (stopping)
                return;
            path = queue.takeFirst();
        }
        // Runs without the lock, so enhance() and waiting() do not block while a photo is
        // processed.
        process(path);
    }
}
