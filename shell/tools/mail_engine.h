#pragma once
// Client of a long-running engine program (vesk-mail, vesk-cal) that speaks
// JSON lines with request ids on its standard input and output. The program
// is started with the first request; when it dies, the requests that can
// safely run twice are sent again once with their old ids, the others fail
// with a sentence for the user.
#include <functional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QProcess;

class MailEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
public:
    // Milliseconds since the epoch; tests drive the restart window with it.
    using Clock = std::function<qint64()>;

    MailEngine(const QString &program, const QString &folder, QObject *parent = nullptr);
    ~MailEngine() override;

    Q_INVOKABLE int request(const QStringList &args, const QString &input);
    Q_INVOKABLE int request(const QStringList &args) { return request(args, QString()); }
    Q_INVOKABLE void cancel(int id);
    Q_INVOKABLE int running() const { return pending_.size(); }

    bool available() const;
    QString folder() const { return folder_; }

    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The current engine process, none while idle.
    QProcess *process() const { return process_; }
    // Called when an engine process finishes; a process that is no longer
    // the current one is only logged and deleted.
    void engineStopped(QProcess *finished, int exitCode);

signals:
    void reply(int id, const QVariantMap &data);
    void finished(int id, bool ok);

private:
    struct PendingRequest {
        QStringList args;
        QString input;
        bool repeated = false;
    };

    void startEngine();
    void writeRequest(int id);
    void readReplies();
    void forwardErrors();
    void startFailed(QProcess *failed);
    void failAll(const QString &message);

    QString program_;
    QString folder_;
    qint32 nextId_ = 1;
    QProcess *process_ = nullptr;
    QByteArray buffer_;
    QList<int> pending_;  // in the order the requests were made
    QHash<int, PendingRequest> requests_;
    qint32 restartCount_ = 0;
    qint64 windowStart_ = 0;
    Clock clock_;
};
