#pragma once
// Photos for the pages ("photos"): a worker thread of its own makes, per
// photo, an enhanced copy sized for the panel, a thumbnail and a large copy
// as JPEG files in the cache folder, and says so through ready().
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <memory>

class QThread;

class PhotoEnhancer : public QObject {
    Q_OBJECT
public:
    // The file naming the tablet model, and, for tests, a worker that waits
    // for resume() so the queue can be looked at.
    struct Platform {
        QString machineFile = QStringLiteral("/sys/devices/soc0/machine");
        bool startPaused = false;
    };

    explicit PhotoEnhancer(const QString &cacheFolder) : PhotoEnhancer(cacheFolder, Platform()) {}
    PhotoEnhancer(const QString &cacheFolder, const Platform &platform);
    ~PhotoEnhancer() override;

    Q_INVOKABLE QString thumb(const QString &path) const;
    Q_INVOKABLE QString enhanced(const QString &path, bool big) const;
    Q_INVOKABLE QString enhanced(const QString &path) const { return enhanced(path, false); }
    Q_INVOKABLE void enhance(const QStringList &paths);

    QSize panelSize() const { return screenSize; }
    // The photos waiting for the worker, the next one first.
    QStringList waiting() const;
    void resume();

signals:
    void ready(const QString &path);

private:
    QString cachePath(const QString &path, bool big) const;
    void process(const QString &path);
    void workerLoop();

    QString dir;
    QSize screenSize{1620, 2160};
    std::unique_ptr<QThread> thread;
    mutable QMutex mutex;  // guards queue and stopping
    QWaitCondition wakeUp;
    QStringList queue;
    bool stopping = false;
};
