#pragma once
// Rewrites the supervisor's heartbeat file with "1" now and every 5 s, so the
// supervisor can tell a hung shell from a running one.
#include <QObject>
#include <QString>
#include <QTimer>

class Heartbeat : public QObject {
public:
    explicit Heartbeat(const QString &path, int intervalMs = 5000);

    // One beat: the file created or truncated, holding "1"; failures are
    // ignored. For code that holds the event loop and must beat itself.
    static void touch(const QString &path);

private:
    void beat();

    QString path_;
    QTimer timer_;
};
